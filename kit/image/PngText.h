#pragma once
#include <string>
#include <vector>

// Puts a tEXt chunk (keyword and Latin-1 text) into an encoded PNG right after its header
// chunk, leaving every other byte as it was. A buffer that is no PNG stays as it is.
void addPngText(std::vector<unsigned char>& png, const std::string& keyword,
                const std::string& text);

#pragma once
#include <cstddef>
#include <string>

// Text from outside (a --source, a device name, a stored value) as it may be echoed in a log
// or status line: control characters (a line break among them) and bytes that are not valid
// UTF-8 become \xNN, and past the first `keep` characters the rest gives way to "… (N
// bytes)", N being the whole text's size.
std::string echoedText(const std::string& text, std::size_t keep = 200);

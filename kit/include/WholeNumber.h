#pragma once
#include <optional>
#include <string>

// The whole text as a decimal int: an optional '-' and then digits, nothing else (no
// spaces, no '+', no "0x"); empty when it is not one or lies outside the int range. The one
// reading of numbers typed on the command line or stored in the settings file.
std::optional<int> wholeNumber(const std::string& text);

/*
 * Turns an optional '-' and decimal digits into an int, giving nothing for empty text, a lone '-',
 * a '+', a space or a value out of range.
 */
#include "WholeNumber.h"

#include <climits>

std::optional<int> wholeNumber(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (first == text.size()) return std::nullopt;
  // One past INT_MAX: the magnitude of INT_MIN, the largest any text may reach.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked at each digit, so the next multiplication cannot overflow however long the text is.
    if (magnitude > limit) return std::nullopt;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

/*
 * Writes a frame size as text such as 1280x720 and reads such text back, refusing with a reason
 * what is not two whole numbers or not a usable size.
 */
#include "FrameSizeText.h"

#include <optional>

#include "WholeNumber.h"

std::string frameSizeText(const FrameSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

bool parseFrameSize(const std::string& text, FrameSize& size, std::string& reason) {
  const size_t x = text.find('x');
  const std::string widthText = x == std::string::npos ? "" : text.substr(0, x);
  // Without an x both sides stay empty, so the text fails as one with a side missing does.
  const std::string heightText = x == std::string::npos ? "" : text.substr(x + 1);
  // wholeNumber takes a sign, which no side has.
  std::optional<int> width, height;
  if (!widthText.empty() && widthText[0] != '-') width = wholeNumber(widthText);
  if (!heightText.empty() && heightText[0] != '-') height = wholeNumber(heightText);
  if (!width || !height) {
    reason = "not a size such as 1280x720";
    return false;
  }
  const FrameSize read{*width, *height};
  if (!isUsableFrameSize(read)) {
    reason =
        "outside " + frameSizeText(kSmallestFrameSize) + " to " + frameSizeText(kLargestFrameSize);
    return false;
  }
  // Set only after both checks, so refused text leaves the caller's size untouched.
  size = read;
  return true;
}

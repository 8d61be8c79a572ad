#pragma once
#include "CameraControls.h"
#include "GstHandles.h"

// Brightness, contrast, hue and saturation of a videobalance element, for sources
// without controls of their own. Each double property is an integer control of the
// property times 1000 (brightness -1000..1000, contrast 0..2000, ...), stored as such, with
// a unit of 1000 steps so that it reads as the property does (contrast 1.00).
class BalanceControls : public CameraControls {
public:
  // The controls of balance (a videobalance element); keeps its own reference.
  explicit BalanceControls(GstElementPtr balance);

  // The element's name, such as "videobalance0".
  std::string where() const override;
  // Says that the source has no controls of its own.
  std::string notice() const override;

  // How many integer steps one unit of a property is.
  static constexpr int kScale = 1000;

protected:
  bool readAll(std::vector<CameraControl>& controls, std::string& reason) override;
  bool write(const CameraControl& control, int value, std::string& reason) override;

private:
  bool describe(const char* property, uint32_t id, CameraControl& control,
                std::string& reason) const;

  GstElementPtr element;
};

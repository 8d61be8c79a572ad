/*
 * Turns GStreamer caps into a sorted list of frame sizes. Each structure adds to one shared
 * vector, either its own fixed size or the entries of a common table that both its fields admit.
 * The vector is then filtered, sorted and stripped of repeats.
 */
#include "FrameSizeList.h"

#include <algorithm>

namespace {

// What a camera with sizes in a range is offered: sizes that cameras and screens share.
constexpr FrameSize kCommonSizes[] = {
    {3840, 2160}, {2560, 1440}, {1920, 1080}, {1600, 1200}, {1280, 960}, {1280, 720},
    {1024, 768},  {800, 600},   {640, 480},   {320, 240},   {160, 120},
};

// An int GValue, unset when it goes.
class IntValue {
public:
  explicit IntValue(int number) {
    g_value_init(&value, G_TYPE_INT);
    g_value_set_int(&value, number);
  }
  ~IntValue() { g_value_unset(&value); }
  IntValue(const IntValue&) = delete;
  IntValue& operator=(const IntValue&) = delete;
  const GValue* get() const { return &value; }

private:
  GValue value = G_VALUE_INIT;
};

// A missing field allows every number; otherwise a fixed value, range or list must hold it.
bool allows(const GValue* field, int number) {
  if (field == nullptr) return true;
  IntValue wanted(number);
  // Starts zeroed because gst_value_intersect initialises it only when the two values meet, which
  // is why it is unset on success alone.
  GValue common = G_VALUE_INIT;
  if (!gst_value_intersect(&common, field, wanted.get())) return false;
  g_value_unset(&common);
  return true;
}

bool isFixedInt(const GValue* field) { return field != nullptr && G_VALUE_HOLDS_INT(field); }

void addSizesOf(const GstStructure* structure, std::vector<FrameSize>& sizes) {
  if (!gst_structure_has_name(structure, "video/x-raw") &&
      !gst_structure_has_name(structure, "image/jpeg")) {
    return;
  }
  const GValue* width = gst_structure_get_value(structure, "width");
  const GValue* height = gst_structure_get_value(structure, "height");
  // Both must be plain ints: with width fixed at 640 and height a range of 1 to 1000, the table is
  // tried instead and yields just 640x480.
  if (isFixedInt(width) && isFixedInt(height)) {
    sizes.push_back({g_value_get_int(width), g_value_get_int(height)});
    return;
  }
  for (const FrameSize& size : kCommonSizes) {
    if (allows(width, size.width) && allows(height, size.height)) sizes.push_back(size);
  }
}

bool largerFirst(const FrameSize& a, const FrameSize& b) {
  const long long areaA = static_cast<long long>(a.width) * a.height;
  const long long areaB = static_cast<long long>(b.width) * b.height;
  // Equal areas fall back to width: 1600x900 and 1200x1200 both cover 1440000 pixels, and the
  // wider goes first.
  if (areaA != areaB) return areaA > areaB;
  return a.width > b.width;
}

}  // namespace

std::vector<FrameSize> frameSizesOf(const GstCaps* caps) {
  std::vector<FrameSize> sizes;
  if (caps == nullptr || gst_caps_is_any(caps)) return sizes;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    addSizesOf(gst_caps_get_structure(caps, i), sizes);
  }
  sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                             [](const FrameSize& size) { return !isUsableFrameSize(size); }),
              sizes.end());
  std::sort(sizes.begin(), sizes.end(), largerFirst);
  // std::unique drops only neighbouring repeats, such as one size offered as both raw and JPEG, so
  // it has to follow the sort.
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

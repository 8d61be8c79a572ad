#include "CaptureControls.h"

#include "BalanceControls.h"
#include "GstCapture.h"
#include "v4l2/V4l2Controls.h"

namespace {

bool isV4l2Source(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr &&
         g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "v4l2src") == 0;
}

// The v4l2src that is the source, or the first one inside a source bin; a new reference.
GstElementPtr findV4l2Source(GstElement* source) {
  if (isV4l2Source(source)) return shareElement(source);
  if (!GST_IS_BIN(source)) return nullptr;
  GstIterator* raw = gst_bin_iterate_all_by_element_factory_name(GST_BIN(source), "v4l2src");
  if (raw == nullptr) return nullptr;
  GValue item = G_VALUE_INIT;
  GstElementPtr found;
  if (gst_iterator_next(raw, &item) == GST_ITERATOR_OK) {
    found = shareElement(GST_ELEMENT(g_value_get_object(&item)));
  }
  g_value_unset(&item);
  gst_iterator_free(raw);
  return found;
}

}  // namespace

std::string CaptureControls::v4l2Node(GstElement* source, std::string& reason) {
  GstElementPtr v4l2 = findV4l2Source(source);
  if (!v4l2) return "";
  gchar* raw = nullptr;
  g_object_get(v4l2.get(), "device", &raw, nullptr);
  GCharPtr node(raw);
  // The node is opened directly, so only an absolute path is taken from the element.
  if (!node || node.get()[0] != '/') {
    reason = "the V4L2 source names no device node";
    return "";
  }
  return node.get();
}

std::unique_ptr<CameraControls> CaptureControls::open(const GstCapture& capture,
                                                      std::string& reason) {
  if (!capture.isRunning() || capture.source() == nullptr) {
    reason = "the capture is not running";
    return nullptr;
  }
  std::string node = v4l2Node(capture.source(), reason);
  if (!reason.empty()) return nullptr;
  // A V4L2 camera that PipeWire serves keeps its controls on its node.
  if (node.empty()) node = capture.controlsNode();
  if (!node.empty()) {
    std::unique_ptr<V4l2Controls> controls = V4l2Controls::open(node, reason);
    if (!controls) reason = node + ": " + reason;
    return controls;
  }
  if (capture.balance() == nullptr) {
    reason = "the source has no controls and there is no videobalance element";
    return nullptr;
  }
  return std::make_unique<BalanceControls>(shareElement(capture.balance()));
}

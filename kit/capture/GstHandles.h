/*
 * Pairs each kind of C handle with a stateless deleter that calls its matching release function,
 * so a std::unique_ptr gives back exactly one reference or allocation when it is reset or goes out
 * of scope. Wrapping a raw pointer takes no reference, so it must already be owned; the two
 * helpers at the end cover elements whose reference is floating or belongs to someone else.
 */
#pragma once
// Owning smart pointers for the GStreamer and GLib objects the capture code holds.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

// Taking gpointer lets one deleter serve every GstObject subclass; unique_ptr skips it for null.
struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstSampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct GstMessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct GstCapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
// A structure has no reference count, so one still owned by its caps or message must not be held
// this way.
struct GstStructureFree {
  void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
struct GstBufferUnref {
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};
struct GstVideoConverterFree {
  void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
// Frees the strings as well as the null-terminated array holding them.
struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};

using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using GstClockPtr = std::unique_ptr<GstClock, GstObjectUnref>;
using GstPadPtr = std::unique_ptr<GstPad, GstObjectUnref>;
using GstDevicePtr = std::unique_ptr<GstDevice, GstObjectUnref>;
using GstDeviceMonitorPtr = std::unique_ptr<GstDeviceMonitor, GstObjectUnref>;
using GstDeviceProviderPtr = std::unique_ptr<GstDeviceProvider, GstObjectUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, GstVideoConverterFree>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GCharPtrArray = std::unique_ptr<gchar*, GStrvFree>;

// Takes ownership of a newly made element, sinking its floating reference.
inline GstElementPtr adoptElement(GstElement* element) {
  // A floating element keeps its count of 1, now owned; one already sunk would gain an extra
  // reference.
  if (element != nullptr) gst_object_ref_sink(element);
  return GstElementPtr(element);
}

// A second owning reference to an element someone else holds.
inline GstElementPtr shareElement(GstElement* element) {
  if (element != nullptr) gst_object_ref(element);
  return GstElementPtr(element);
}

/*
 * Turns a camera, file or pipeline text chosen by the user into a GStreamer source element wrapped
 * in a CaptureSource. The override text is sorted by shape and by what the file system says, and
 * goes to a node, file or description builder; listed devices make their own element. These paths
 * report failure by a CaptureSource without an element and a reason. For a file, the builder
 * returns before any stream is known, and a decodebin callback completes the output pad later.
 */
#include "GstSourceFactory.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "GstDeviceLister.h"
#include "GstRuntime.h"

namespace {

GstElementPtr makeElement(const char* factory, std::string& reason) {
  GstElementPtr element = adoptElement(gst_element_factory_make(factory, nullptr));
  if (!element) reason = std::string("the GStreamer element ") + factory + " is not installed";
  return element;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// stat follows symbolic links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A pad that has not negotiated has no current caps yet, so the caps it could produce are queried
// instead. Only the first structure decides.
bool isVideoPad(GstPad* pad) {
  GstCapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  if (!caps || gst_caps_is_empty(caps.get())) return false;
  const gchar* media = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
  return g_str_has_prefix(media, "video/");
}

// decodebin names its output pads only once it has seen the stream: the first
// video pad becomes the target of the bin's ghost pad, other streams stay unlinked.
void onDecodedPad(GstElement* /*decodebin*/, GstPad* pad, gpointer ghostPad) {
  GstGhostPad* ghost = GST_GHOST_PAD(ghostPad);
  // The ghost pad's target doubles as the "already taken" mark: once set, a second video stream is
  // ignored.
  GstPadPtr target(gst_ghost_pad_get_target(ghost));
  if (target || !isVideoPad(pad)) return;
  gst_ghost_pad_set_target(ghost, pad);
}

// Only the text after the last dot counts, in lower case: "CLIP.MP4" matches, "clip.mp4.bak" does
// not.
bool endsWithVideoExtension(const std::string& text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = text.substr(dot + 1);
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {"mp4", "m4v", "mkv", "webm", "avi", "mov", "mpg", "mpeg", "ts", "ogv",
                            "ogg", "flv", "wmv", "3gp", "mjpeg", "mjpg", "y4m", "dv"}) {
    if (extension == known) return true;
  }
  return false;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  // Text of blanks alone ends here, so the subtraction below has a real first and last position.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// True when the text's first word names an element GStreamer has ("v4l2src device=...").
bool startsWithAnElement(const std::string& text) {
  const std::string body = trimmed(text);
  const std::string word = body.substr(0, body.find_first_of(" \t\n"));
  std::string reason;
  // The lookup needs GStreamer's registry, so initialisation comes first; if that fails the text
  // counts as naming no element.
  if (word.empty() || !GstRuntime::initialise(reason)) return false;
  GstElementFactory* factory = gst_element_factory_find(word.c_str());
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

// gst-launch takes caps between two elements ("a ! video/x-raw,... ! b"); a source
// description may end with them, so a pass-through element is put after them.
std::string withTrailingCapsClosed(const std::string& text) {
  const size_t bang = text.rfind('!');
  if (bang == std::string::npos) return text;
  const std::string last = trimmed(text.substr(bang + 1));
  const size_t slash = last.find('/');
  const size_t space = last.find_first_of(" \t=");
  // Caps have their slash in the first word and no blank after it. In "v4l2src !
  // video/x-raw,width=640" the slash (5) comes before the "=" (11), so identity is added; in "a !
  // filesink location=/tmp/x" the blank comes before the slash, so it is a property and the text
  // stays as it is.
  const bool isCaps = slash != std::string::npos && slash > 0 &&
                      (space == std::string::npos || space > slash) &&
                      last.find_first_of(" \t", slash) == std::string::npos;
  return isCaps ? text + " ! identity" : text;
}

}  // namespace

bool GstSourceFactory::namesAFile(const std::string& text) {
  if (text.find('!') != std::string::npos) return false;
  const bool readsAsAPath =
      text.find('/') != std::string::npos || endsWithVideoExtension(trimmed(text));
  // The element lookup runs last because it may initialise GStreamer; text that does not look like
  // a path never gets that far. It keeps "videotestsrc name=a/b" a description despite its slash.
  return readsAsAPath && !startsWithAnElement(text);
}

// The order of the tests matters. Device nodes go first, since they exist but are not regular
// files and would otherwise be refused by the second path test. By the time namesAFile is asked,
// the path is known not to exist, so a mistyped file name gets a plain message instead of a parser
// error.
CaptureSource GstSourceFactory::fromOverride(const std::string& text,
                                             const std::vector<CaptureDevice>& devices,
                                             std::string& reason) {
  if (startsWith(text, "/dev/")) return fromNode(text, devices, reason);
  if (isRegularFile(text)) return fromFile(text, reason);
  if (pathExists(text)) {
    reason = "not a regular file nor a device node";
    return {};
  }
  if (namesAFile(text)) {
    reason = "no such file: " + text;
    return {};
  }
  return fromDescription(text, reason);
}

// The name is filled in even when no element could be made, so success is told by the element
// alone.
CaptureSource GstSourceFactory::fromDevice(const CaptureDevice& device, std::string& reason) {
  CaptureSource source;
  source.element = adoptElement(gst_device_create_element(device.device.get(), nullptr));
  if (!source.element) reason = "the device gives no source element";
  name(device, source);
  return source;
}

void GstSourceFactory::name(const CaptureDevice& device, CaptureSource& source) {
  source.deviceName = device.name + "-" + device.input();
  if (device.kind != CaptureDevice::Kind::V4l2) source.controlsNode = device.node;
}

CaptureSource GstSourceFactory::fromNode(const std::string& node,
                                         const std::vector<CaptureDevice>& devices,
                                         std::string& reason) {
  struct stat info {};
  // Setting the device property does not open the node, so a missing one is caught here, while
  // errno still tells why.
  if (::stat(node.c_str(), &info) != 0) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    return {};
  }
  CaptureSource source;
  source.element = makeElement("v4l2src", reason);
  if (!source.element) return {};
  g_object_set(source.element.get(), "device", node.c_str(), nullptr);
  std::string name = GstDeviceLister::nameOfNode(devices, node);
  // A node absent from the list stands in for its own name: "/dev/video0" gives
  // "/dev/video0-/dev/video0", a listed "Cam" gives "Cam-/dev/video0".
  source.deviceName = (name.empty() ? node : name) + "-" + node;
  return source;
}

CaptureSource GstSourceFactory::fromFile(const std::string& path, std::string& reason) {
  GstElementPtr fileSource = makeElement("filesrc", reason);
  GstElementPtr decoder = makeElement("decodebin", reason);
  if (!fileSource || !decoder) return {};
  g_object_set(fileSource.get(), "location", path.c_str(), nullptr);

  CaptureSource source;
  source.element = adoptElement(gst_bin_new("file-source"));
  GstBin* bin = GST_BIN(source.element.get());
  // Both elements join the bin before they are linked, because GStreamer links elements only
  // within a common parent.
  gst_bin_add_many(bin, fileSource.get(), decoder.get(), nullptr);
  if (!gst_element_link(fileSource.get(), decoder.get())) {
    reason = "cannot link filesrc to decodebin";
    return {};
  }
  // decodebin has no output pad yet, but the bin needs a "src" pad that can be linked right away,
  // so the ghost pad starts without a target and onDecodedPad supplies it.
  GstPad* ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
  gst_element_add_pad(source.element.get(), ghost);
  g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(onDecodedPad), ghost);
  source.deviceName = path + "-file";
  source.isFile = true;
  return source;
}

CaptureSource GstSourceFactory::fromDescription(const std::string& text, std::string& reason) {
  GError* raw = nullptr;
  // TRUE asks the parser to expose unlinked pads as ghost pads, so the whole bin links like a
  // single element.
  GstElementPtr bin = adoptElement(
      gst_parse_bin_from_description(withTrailingCapsClosed(text).c_str(), TRUE, &raw));
  GErrorPtr error(raw);
  // A recoverable parse error still returns a bin, but not the one the user asked for.
  if (error || !bin) {
    reason = error ? error->message : "cannot parse the description";
    return {};
  }
  CaptureSource source;
  source.element = std::move(bin);
  // The name keeps the text as the user gave it, without any identity added for parsing.
  source.deviceName = text + "-pipeline";
  return source;
}

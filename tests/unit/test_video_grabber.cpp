/*
 * Checks a GStreamer-backed video grabber from opening to closing: which camera, pipeline text or
 * clip it opens, how frames become packed RGB, and the exact lines it prints when something fails.
 * The fixture hands a source text to initGrabber, grabFrame then takes waiting frames by polling,
 * and getPixels shows the last one taken. Some tests leave the grabber out and drive
 * GstSourceFactory and GstCapture directly. The source override and the settings dialog are static
 * and shared by all grabbers in the process, so the fixture resets them between tests. GStreamer
 * must be initialised before elements or clips are made, and tests that close it or change its
 * plugin path run in a child process.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CameraControls.h"
#include "camerasettings/CameraSettingsStore.h"
#include "CutShortClip.h"
#include "FakeCameras.h"
#include "RunStatistics.h"
#include "SourceGate.h"
#include "TestSupport.h"
#include "capture/GstCapture.h"
#include "capture/HeldSample.h"
#include "capture/GstRuntime.h"
#include "base/EchoedText.h"
#include "capture/GstSourceFactory.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"

namespace {

// The comma operator makes this run during static initialisation, before main and so before any
// test here can read or write settings.
const bool configHomeReady = (useTemporaryConfigHome(), true);

const std::string kRule = "-------------------------------------\n";
// Built from kRule, so it must stay below it: constants in one file are initialised from top to
// bottom.
const std::string kListingHead = kRule + "listing available capture devices\n";
// The ball moves from frame to frame, so two different frames can be told apart by comparing their
// pixels. At 10 frames per second one arrives about every 100 ms.
const std::string kLiveBall =
    "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=10/1";
// kLiveBall whose frames a SourceGate on "gate" lets through.
const std::string kGatedBall = kLiveBall + " ! identity name=gate";

using Clock = std::chrono::steady_clock;

// Tests count these lines as well as read them, because printing an error twice is as much a
// failure as not printing it.
std::vector<std::string> errorLines(const std::string& text) {
  return linesStartingWith(text, "OF_ERROR: ");
}

// Calls grabFrame until the grabber gives up or 10 s pass.
bool waitUntilInactive(ofVideoGrabber& grabber) {
  // The steady clock keeps the limit at 10 s even if the system time is changed meanwhile.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // The flag tested next is updated by polling, so waiting without this call could go on until
    // the deadline.
    grabber.grabFrame();
    if (!grabber.bGrabberInited) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Copies the pixels because the pointer from getPixels shows whatever was taken last, so comparing
// two pointers would not compare two frames. The size assumes three bytes a pixel and no padding
// between rows: 640 x 480 gives 921600 bytes. The grabber must be open.
std::vector<unsigned char> copyPixels(ofVideoGrabber& grabber) {
  const unsigned char* p = grabber.getPixels();
  return std::vector<unsigned char>(p, p + grabber.width * grabber.height * 3);
}

// Encodes a short VP8/WebM clip of `frames` frames at 20 fps.
bool makeClip(const std::string& path, int frames) {
  // GStreamer must already be initialised when this is called; callers see to that first.
  // num-buffers sets the length, so 5 frames at 20 fps make a clip of 250 ms.
  return encodeClip("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
                        " ! video/x-raw,width=64,height=48,framerate=20/1"
                        " ! vp8enc ! webmmux ! filesink name=out",
                    path);
}

// Base for the tests that go through ofVideoGrabber. Since the override and the dialog handler
// belong to the class and not to an object, a value left by one test would otherwise change what
// the next one opens.
class VideoGrabberTest : public ::testing::Test {
protected:
  void SetUp() override {
    ofVideoGrabber::setSourceOverride("");
    ofVideoGrabber::setSettingsDialog(nullptr);
  }
  // Also clears the override for tests outside this fixture, which do not run SetUp.
  void TearDown() override { ofVideoGrabber::setSourceOverride(""); }

  // Opens source at w x h and returns what was printed.
  std::string open(ofVideoGrabber& grabber, const std::string& source, int w = 640, int h = 480) {
    // Has to be set before initGrabber, which is where the source is chosen. It stays in force
    // after this returns, so a later initGrabber in the same test uses it too.
    ofVideoGrabber::setSourceOverride(source);
    CapturedStdout out;
    grabber.initGrabber(w, h, false);
    return out.finish();
  }

  // Opens source and says why when it did not open.
  ::testing::AssertionResult opens(ofVideoGrabber& grabber, const std::string& source, int w = 640,
                                   int h = 480) {
    // The printed text is kept so that a failed ASSERT_TRUE(opens(...)) shows the grabber's own
    // explanation instead of a bare "false".
    std::string printed = open(grabber, source, w, h);
    if (grabber.bGrabberInited) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << source << " did not open:\n" << printed;
  }
};

// The gate fixes how many frames have arrived at each step, so the outcome does not depend on
// timing. Frame 1 is taken first, then 2, 3 and 4 arrive unseen. The next two grabs take 3 and 4,
// frame 2 is dropped, and a third grab finds nothing.
TEST_F(VideoGrabberTest, NewFramesReachTheBufferOnlyThroughGrabFrame) {
  SourceGate gate("gate", 1);
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, kGatedBall));
  EXPECT_EQ(grabber.deviceName, kGatedBall + "-pipeline");

  ASSERT_TRUE(waitForNewFrame(grabber));
  grabber.grabFrame();
  EXPECT_FALSE(grabber.isFrameNew()) << "a frame counted twice";

  // Three more frames arrive; none of them may touch the buffer.
  const std::vector<unsigned char> held = copyPixels(grabber);
  gate.allow(3);
  // The total is the 1 frame allowed at the start plus these 3. Waiting for the gate to hold as
  // well means no further frame can slip in while the buffer is compared.
  ASSERT_TRUE(waitUntil([&] { return gate.passed() == 4 && gate.holding(); }, 10));
  EXPECT_EQ(copyPixels(grabber), held);

  grabber.grabFrame();
  ASSERT_TRUE(grabber.isFrameNew());
  const std::vector<unsigned char> older = copyPixels(grabber);
  // Compares content and not only the new-frame flag, so a grab that reports a new frame but
  // leaves the old pixels fails here.
  EXPECT_NE(older, held) << "the ball should have moved";
  grabber.grabFrame();
  EXPECT_TRUE(grabber.isFrameNew()) << "of the frames that piled up, the newest two are taken";
  EXPECT_NE(copyPixels(grabber), older);
  grabber.grabFrame();
  EXPECT_FALSE(grabber.isFrameNew()) << "older frames that piled up are dropped";
}

// Until a live source's first frame is taken (the window still being made) only its newest
// frame waits: with two waiting then, one taken and one being made, the source would fill a
// fourth frame and keep it in its pool for the rest of the run (17 MB a frame at 4K).
TEST_F(VideoGrabberTest, BeforeTheFirstFrameIsTakenOnlyTheNewestWaits) {
  // Three frames pass before the first grab. Only frame 3 should still be waiting, so the first
  // grab takes it and the second finds nothing.
  SourceGate gate("gate", 3);
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, kGatedBall));
  ASSERT_TRUE(waitUntil([&] { return gate.passed() == 3 && gate.holding(); }, 10));
  grabber.grabFrame();
  ASSERT_TRUE(grabber.isFrameNew());
  grabber.grabFrame();
  EXPECT_FALSE(grabber.isFrameNew()) << "an older frame waited too";
  // From the first frame taken on, two wait.
  gate.allow(2);
  // Frames 4 and 5 have now passed without a grab in between, and this time both must be kept.
  ASSERT_TRUE(waitUntil([&] { return gate.passed() == 5 && gate.holding(); }, 10));
  grabber.grabFrame();
  ASSERT_TRUE(grabber.isFrameNew());
  grabber.grabFrame();
  EXPECT_TRUE(grabber.isFrameNew()) << "the second of two frames after the first was dropped";
}

// The everyday case of a poll that comes a little late: after frame 1 is taken, frames 2 and 3
// arrive together and must come out in two successive grabs, each with its own picture.
TEST_F(VideoGrabberTest, TwoFramesArrivingBetweenTwoPollsAreBothTaken) {
  SourceGate gate("gate", 1);
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, kGatedBall));
  ASSERT_TRUE(waitForNewFrame(grabber));
  gate.allow(2);
  ASSERT_TRUE(waitUntil([&] { return gate.passed() == 3 && gate.holding(); }, 10));
  grabber.grabFrame();
  ASSERT_TRUE(grabber.isFrameNew());
  const std::vector<unsigned char> first = copyPixels(grabber);
  grabber.grabFrame();
  EXPECT_TRUE(grabber.isFrameNew()) << "the second frame of the two was dropped";
  EXPECT_NE(copyPixels(grabber), first);
  grabber.grabFrame();
  EXPECT_FALSE(grabber.isFrameNew()) << "a frame taken twice";
}

// Compares the count of frames the source delivered with the count of frames taken, while a live
// source keeps running on its own thread. The checks are therefore bounds where the timing can
// shift a count by one.
TEST_F(VideoGrabberTest, EveryDeliveredFrameIsCountedAndEveryTakenOneOnce) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, kLiveBall));
  ASSERT_TRUE(waitForNewFrame(grabber));
  // Reset only after a first frame has come, so that the start-up of the source is not part of the
  // figures.
  RunStatistics::reset();
  RunStatistics::tickStarted(0);  // frames count from the first tick on
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(waitForNewFrame(grabber));
  grabber.grabFrame();
  const RunStatistics::Figures figures = RunStatistics::current();
  // The extra grab may or may not find a fourth frame. The flag it leaves says which, so the
  // expected count is exactly 3 or 4, and a grab that takes nothing must not add to it.
  EXPECT_EQ(figures.newFrames, 3u + (grabber.isFrameNew() ? 1u : 0u));
  // The first frame taken may have been delivered just before the reset.
  EXPECT_GE(figures.sourceFrames + 1, figures.newFrames);
  // Of the three frames taken, at most the first can have been delivered before the reset, so at
  // least two deliveries must have been counted since.
  EXPECT_GE(figures.sourceFrames, 2u);
}

// A source that paints pure red at one size, and the size to ask of the grabber.
struct StretchCase {
  const char* source;
  int width;
  int height;
};

// Adds parameters to the grabber fixture, so the static override is reset around each case as
// well.
class StretchTest : public VideoGrabberTest, public ::testing::WithParamInterface<StretchCase> {};

// A BGRx source makes the conversion reorder channels; the odd width pads each row.
TEST_P(StretchTest, FramesAreExactlyTheAskedSizeInRgb) {
  const StretchCase& c = GetParam();
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, c.source, c.width, c.height));
  ASSERT_TRUE(waitForNewFrame(grabber));
  EXPECT_EQ(grabber.getWidth(), c.width);
  EXPECT_EQ(grabber.getHeight(), c.height);
  const unsigned char* p = grabber.getPixels();
  // Wrong pixels are counted and reported once; an expectation inside the loop could print 307200
  // failures for a 640 x 480 frame.
  int wrong = 0;
  for (int i = 0; i < c.width * c.height; ++i) {
    // Reads the buffer as one unbroken run of RGB triples. At width 101 a row is 303 bytes; if it
    // were kept padded to 304, the second row would be read one byte off and its red would no
    // longer match.
    if (p[3 * i] != 255 || p[3 * i + 1] != 0 || p[3 * i + 2] != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "pixels that are not pure red";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StretchTest,
    ::testing::Values(StretchCase{"videotestsrc pattern=red ! capsfilter "
                                  "caps=video/x-raw,format=BGRx,width=320,height=240",
                                  640, 480},
                      StretchCase{"videotestsrc pattern=red ! capsfilter "
                                  "caps=video/x-raw,format=BGRx,width=1280,height=720",
                                  640, 480},
                      StretchCase{"videotestsrc pattern=red ! capsfilter "
                                  "caps=video/x-raw,format=xRGB,width=640,height=480",
                                  101, 75},
                      // Read in place from the held sample: every row of a large frame.
                      StretchCase{"videotestsrc pattern=red ! capsfilter "
                                  "caps=video/x-raw,format=BGRx,width=1920,height=1080",
                                  1920, 1080}));

// Keeps apart the size asked and the size the source itself should settle on, since scaling is
// expected only where the two differ.
struct SourceSizeCase {
  const char* source;
  int askedWidth;
  int askedHeight;
  int sourceWidth;  // the size the source is expected to send
  int sourceHeight;
  // The name GStreamer gives the pixel format, such as "YUY2", as it leaves the source and before
  // any conversion to RGB.
  const char* sourceFormat;
  // Concerns size only: a YUY2 source of the asked size is still converted to RGB but counts as
  // not scaled.
  bool scaled;
};

// Needs no reset of the override, because it works on GstCapture directly and never touches the
// grabber's static state.
class SourceSizeTest : public ::testing::TestWithParam<SourceSizeCase> {};

// The source sends the size asked when it has it, in its own format; only another size is
// scaled. Every frame taken is RGB at the size asked.
TEST_P(SourceSizeTest, OnlyASizeTheSourceDoesNotOfferIsScaled) {
  const SourceSizeCase& c = GetParam();
  SCOPED_TRACE(c.source);
  std::string reason;
  ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
  // Elements can only be made once GStreamer is initialised, hence the order of these steps.
  CaptureSource source = GstSourceFactory::fromOverride(c.source, {}, reason);
  ASSERT_TRUE(source.element) << reason;
  GstCapture capture;
  // The source is moved into the capture, so from here on its element is reached through
  // capture.source().
  ASSERT_TRUE(capture.start(std::move(source), c.askedWidth, c.askedHeight, reason)) << reason;
  GstCapture::Frame frame = GstCapture::Frame::None;
  ASSERT_TRUE(waitUntil(
      [&] {
        frame = capture.pullFrame(reason);
        // Stops on anything other than None, so a failed stream ends the wait at once and the
        // check after it prints the reason.
        return frame != GstCapture::Frame::None;
      },
      10.0))
      << "no frame came";
  ASSERT_EQ(frame, GstCapture::Frame::New) << reason;

  GstPadPtr output(gst_element_get_static_pad(capture.source(), "src"));
  // The current caps exist only after negotiation, which a pulled frame proves has taken place;
  // asked earlier, the pad could return null. Both the pad and the caps come with a reference of
  // their own, which the smart pointers release.
  GstCapsPtr caps(gst_pad_get_current_caps(output.get()));
  ASSERT_TRUE(caps);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps.get()));
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.sourceWidth);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.sourceHeight);
  EXPECT_STREQ(GST_VIDEO_INFO_NAME(&info), c.sourceFormat);
  EXPECT_EQ(capture.scalesFrames(), c.scaled);
  ASSERT_NE(capture.heldFrame(), nullptr);
}

// The cases cover an exact match, a fixed size that must be scaled, a choice of two sizes, and a
// source without any size in its caps. videotestsrc can produce any size, so in the last case it
// should settle on the 1920 x 1080 asked and need no scaling.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SourceSizeTest,
    ::testing::Values(
        SourceSizeCase{"videotestsrc ! capsfilter caps=video/x-raw,width=1920,height=1080", 1920,
                       1080, 1920, 1080, "RGB", false},
        SourceSizeCase{"videotestsrc ! capsfilter caps=video/x-raw,format=YUY2,width=1280,"
                       "height=720",
                       640, 480, 1280, 720, "YUY2", true},
        // A camera lists its largest size first; left to itself it would send that one.
        SourceSizeCase{"videotestsrc ! capsfilter caps=\"video/x-raw,format=YUY2,width=1920,"
                       "height=1080; video/x-raw,format=YUY2,width=640,height=480\"",
                       640, 480, 640, 480, "YUY2", false},
        SourceSizeCase{"videotestsrc is-live=true", 1920, 1080, 1920, 1080, "RGB", false}));

// Runs against the machine's real device list, so it is skipped where a camera is found.
TEST_F(VideoGrabberTest, WithoutCamerasItListsNoneAndStaysInactive) {
  ofVideoGrabber grabber;
  CapturedStdout out;
  EXPECT_FALSE(grabber.initGrabber(640, 480));
  std::string printed = out.finish();
  if (printed.find("device[0]") != std::string::npos) GTEST_SKIP() << "this machine has a camera";
  // The whole output is compared byte for byte, so the wording, the spelling and the closing blank
  // line are all fixed here.
  EXPECT_EQ(printed, kListingHead + kRule +
                         "OF_ERROR: error: No catpure devices found\n"
                         "OF_ERROR: ***** ofVideoGrabber error *****\n"
                         "OF_ERROR: " +
                         kRule + "\n");
  EXPECT_FALSE(grabber.bGrabberInited);

  CapturedStdout later;
  // Polling goes on after a failed open, so an inactive grabber must not print an error at each
  // call.
  for (int i = 0; i < 3; ++i) grabber.grabFrame();
  EXPECT_EQ(later.finish(), "");
  EXPECT_FALSE(grabber.isFrameNew());
}

TEST_F(VideoGrabberTest, AMissingChosenDeviceIsReportedWhenVerbose) {
  ofVideoGrabber grabber;
  grabber.setVerbose(true);
  grabber.setDeviceID(3);
  CapturedStdout out;
  grabber.initGrabber(640, 480);
  std::string printed = out.finish();
  if (printed.find("device[0]") != std::string::npos) GTEST_SKIP() << "this machine has a camera";
  EXPECT_NE(printed.find("OF_WARNING: ofVideoGrabber: device[3]: no such device, 0 found\n"),
            std::string::npos)
      << printed;
  // The warning comes in addition to the three error lines that an empty device list always gives
  // here; it does not replace them.
  EXPECT_EQ(errorLines(printed).size(), 3u);
}

// A camera whose last field is true is listed but fails to open. Device 0 is such a one, so the
// grabber must pass over it and end up on device 1.
TEST_F(VideoGrabberTest, ListsTheCamerasAndOpensTheFirstThatWorks) {
  FakeCameras cameras({{"Busy Cam", "/dev/fakevideo0", true},
                       {"Fake Cam", "/dev/fakevideo1", false},
                       {"Other Cam", "/dev/fakevideo2", false}});
  ofVideoGrabber grabber;
  CapturedStdout out;
  ASSERT_TRUE(grabber.initGrabber(320, 240));
  std::string printed = out.finish();
  // rfind with position 0 looks only at the start of the text, so equality with 0 means "begins
  // with". Other lines may follow the listing.
  EXPECT_EQ(printed.rfind(kListingHead +
                              "device[0] Busy Cam - /dev/fakevideo0\n"
                              "device[1] Fake Cam - /dev/fakevideo1\n"
                              "device[2] Other Cam - /dev/fakevideo2\n" +
                              kRule,
                          0),
            0u)
      << printed;
  // A camera that was passed over is no error as long as another one opens.
  EXPECT_TRUE(errorLines(printed).empty()) << printed;
  EXPECT_EQ(grabber.deviceName, "Fake Cam-/dev/fakevideo1");
  EXPECT_TRUE(waitForNewFrame(grabber));
}

TEST_F(VideoGrabberTest, TheChosenDeviceOpensFirst) {
  FakeCameras cameras({{"Cam A", "/dev/fakevideo0", false}, {"Cam B", "", false}});
  ofVideoGrabber grabber;
  grabber.setDeviceID(1);
  ASSERT_TRUE(opens(grabber, ""));
  // The device name is the camera's name, a hyphen and its path, so nothing follows the hyphen for
  // a camera listed without a path.
  EXPECT_EQ(grabber.deviceName, "Cam B-");
}

// The chosen device is tried first and fails, then the grabber falls back to device 0. Exactly one
// warning names the device that was skipped, although the open as a whole succeeds.
TEST_F(VideoGrabberTest, AChosenDeviceThatFailsIsReportedWhenVerbose) {
  FakeCameras cameras({{"Cam A", "/dev/fakevideo0", false}, {"Busy Cam", "/dev/fakevideo1", true}});
  ofVideoGrabber grabber;
  grabber.setVerbose(true);
  grabber.setDeviceID(1);
  std::string printed = open(grabber, "");
  std::vector<std::string> warnings = linesStartingWith(printed, "OF_WARNING: ofVideoGrabber:");
  ASSERT_EQ(warnings.size(), 1u) << printed;
  EXPECT_NE(warnings[0].find("device[1] /dev/fakevideo1: cannot open: "), std::string::npos)
      << warnings[0];
  EXPECT_TRUE(grabber.bGrabberInited);
  EXPECT_EQ(grabber.deviceName, "Cam A-/dev/fakevideo0");
}

TEST_F(VideoGrabberTest, WhenNoListedCameraOpensItSaysSo) {
  FakeCameras cameras({{"Busy Cam", "/dev/fakevideo0", true}});
  ofVideoGrabber grabber;
  std::string printed = open(grabber, "");
  std::vector<std::string> errors = errorLines(printed);
  // The same three lines as with no camera at all, even though one was listed.
  ASSERT_EQ(errors.size(), 3u) << printed;
  EXPECT_EQ(errors[0], "OF_ERROR: error: No catpure devices found");
  EXPECT_FALSE(grabber.bGrabberInited);
}

// The size is checked on its own and gives one line that names it, not the three lines of a
// missing camera.
TEST_F(VideoGrabberTest, ABadSizeIsRefused) {
  ofVideoGrabber grabber;
  CapturedStdout out;
  EXPECT_FALSE(grabber.initGrabber(0, 480));
  std::vector<std::string> errors = errorLines(out.finish());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("0x480"), std::string::npos) << errors[0];
  EXPECT_FALSE(grabber.bGrabberInited);
}

// A source that cannot be opened, with a piece of text that must appear in the error line.
struct BadSource {
  const char* source;  // "@file" and "@dir" stand for a text file and a folder made at run time
  const char* reason;
};

class BadSourceTest : public VideoGrabberTest, public ::testing::WithParamInterface<BadSource> {};

// Unlike a missing camera, a bad source text gives a single line that starts with the source as
// written and goes on with the reason.
TEST_P(BadSourceTest, GivesOneErrorLineNamingItAndStaysInactive) {
  TempDir dir;
  std::string source = GetParam().source;
  if (source == "@file") {
    source = dir.path() + "/notes.txt";
    ASSERT_TRUE(writeFile(source, "these are not video frames\n"));
  } else if (source == "@dir") {
    source = dir.path();
  }
  ofVideoGrabber grabber;
  std::string printed = open(grabber, source);

  EXPECT_EQ(printed.rfind(kListingHead, 0), 0u) << "the listing comes first:\n" << printed;
  std::vector<std::string> errors = errorLines(printed);
  ASSERT_EQ(errors.size(), 1u) << printed;
  EXPECT_EQ(errors[0].rfind("OF_ERROR: ofVideoGrabber: source '" + source + "': ", 0), 0u)
      << errors[0];
  EXPECT_NE(errors[0].find(GetParam().reason), std::string::npos) << errors[0];
  // The warning about missing stored settings belongs to a source that opened, so it must not
  // appear here.
  EXPECT_EQ(printed.find("OF_WARNING"), std::string::npos) << printed;
  EXPECT_FALSE(grabber.bGrabberInited);

  CapturedStdout later;
  grabber.grabFrame();
  EXPECT_EQ(later.finish(), "");
}

// The two cases with /dev/video99 count on that device not existing. Several of the reasons are
// GStreamer's own wording, so only a fragment of each is matched.
INSTANTIATE_TEST_SUITE_P(
    Sources, BadSourceTest,
    ::testing::Values(BadSource{"nosuchelement", "no element \"nosuchelement\""},
                      BadSource{"/dev/video99", "cannot open: No such file or directory"},
                      BadSource{"videotestsrc nosuchproperty=1", "nosuchproperty"},
                      BadSource{"videotestsrc ! fakesink", "no video output"},
                      BadSource{"@file", ""}, BadSource{"@dir", "not a regular file"},
                      // Text that reads as a path is one: a plain "no such file".
                      BadSource{"My Holiday Video.mp4", "no such file: My Holiday Video.mp4"},
                      BadSource{"myclip.mp4", "no such file: myclip.mp4"},
                      BadSource{"clips/street", "no such file: clips/street"},
                      // A description with a path in it is one all the same.
                      BadSource{"v4l2src device=/dev/video99",
                                "Cannot identify device '/dev/video99'"}));

// Text that starts with an element's name is a description, whatever it holds; other text
// with a "/" or a video file's extension is a path.
TEST(GstSourceFactoryTest, TellsFilesFromDescriptions) {
  // Among the descriptions are one with leading spaces and one with a tab after the element name,
  // so the first word has to be found whatever blanks surround it. "clip.MKV" shows that the case
  // of an extension does not matter, and "videotestsrc.mp4" that the element name must match as a
  // whole word.
  const struct {
    const char* text;
    bool file;
  } cases[] = {
      {"v4l2src device=/dev/video2", false},
      {"  v4l2src\tdevice=/dev/video2", false},
      {"filesrc location=/home/me/clip.mp4", false},
      {"uridecodebin uri=file:///home/me/clip.mp4", false},
      {"multifilesrc location=frames/%05d.png", false},
      {"videotestsrc pattern=ball ! video/x-raw,width=320", false},
      {"videotestsrc", false},
      {"./clip.mp4", true},
      {"../clips/street", true},
      {"/dev/video2", true},
      {"/home/me/videotestsrc.mp4", true},
      {"videotestsrc.mp4", true},
      {"clip.MKV", true},
      {"My Holiday Video.mp4", true},
      {"clips/street", true},
  };
  for (const auto& c : cases) EXPECT_EQ(GstSourceFactory::namesAFile(c.text), c.file) << c.text;
}

TEST_F(VideoGrabberTest, CapsWrittenStraightAfterTheSourceAreTakenAsGstLaunchTakesThem) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, "videotestsrc is-live=true ! video/x-raw,framerate=60/1"));
  ASSERT_TRUE(waitForNewFrame(grabber));
  // The first grabber is still open here, so two captures run side by side.
  ofVideoGrabber described;
  ASSERT_TRUE(opens(described, "videotestsrc ! video/x-raw,width=320,height=240 ! videoflip"));
}

// identity fails the stream after some frames, as a camera does when its cable is pulled.
TEST_F(VideoGrabberTest, ABusErrorAfterStartStopsTheGrabberWithOneLineAndKeepsTheLastFrame) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, "videotestsrc is-live=true pattern=ball ! identity error-after=10"));

  CapturedStdout out;
  // Updated at each new frame, because the failure can only be noticed afterwards, when the flag
  // for a new frame is already down.
  std::vector<unsigned char> last;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (grabber.bGrabberInited && Clock::now() < deadline) {
    grabber.grabFrame();
    if (grabber.isFrameNew()) last = copyPixels(grabber);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<std::string> errors = errorLines(out.finish());
  ASSERT_FALSE(grabber.bGrabberInited);
  ASSERT_EQ(errors.size(), 1u);
  // The text after the device name is the message the identity element itself posts, passed on
  // unchanged.
  EXPECT_EQ(errors[0], "OF_ERROR: ofVideoGrabber: " + grabber.deviceName +
                           ": Failed after iterations as requested.");
  EXPECT_FALSE(grabber.isFrameNew());
  ASSERT_FALSE(last.empty()) << "no frame came before the error";
  EXPECT_EQ(copyPixels(grabber), last) << "the last frame taken stays what getPixels() shows";

  CapturedStdout later;
  // The error was reported once when the stream stopped; later polls must not repeat it.
  for (int i = 0; i < 5; ++i) grabber.grabFrame();
  EXPECT_EQ(later.finish(), "");
  EXPECT_FALSE(grabber.isFrameNew());
}

// The end of a live source stops the grabber with an error, whereas a file that ends starts over.
TEST_F(VideoGrabberTest, ALiveSourceThatEndsStopsTheGrabberWithOneLine) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, "videotestsrc is-live=true num-buffers=3"));
  CapturedStdout out;
  ASSERT_TRUE(waitUntilInactive(grabber));
  std::vector<std::string> errors = errorLines(out.finish());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(grabber.deviceName + ": the stream ended"), std::string::npos)
      << errors[0];
}

TEST_F(VideoGrabberTest, AVideoFileLoopsAtItsOwnSpeed) {
  TempDir dir;
  const std::string clip = dir.path() + "/clip.webm";
  // The clip is encoded before any grabber has opened, so nothing else is sure to have initialised
  // GStreamer yet.
  gst_init(nullptr, nullptr);
  ASSERT_TRUE(makeClip(clip, 5));

  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, clip));
  EXPECT_EQ(grabber.deviceName, clip + "-file");

  // 13 frames of a 5-frame clip need two full loops: at 20 fps that takes at least
  // 0.4 s of stream time, while an unsynchronised file would rush through in a few ms.
  const auto begin = Clock::now();
  CapturedStdout out;
  // 13 is 5 + 5 + 3, so the count is reached only if the clip starts over twice.
  int frames = 0;
  while (frames < 13 && waitForNewFrame(grabber)) ++frames;
  const auto elapsed = Clock::now() - begin;
  EXPECT_EQ(frames, 13);
  // The bound lies below the 0.4 s of stream time, so frames already waiting when the clock was
  // read do not fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_TRUE(grabber.bGrabberInited);
  // Starting the clip over is normal running and prints nothing.
  EXPECT_EQ(out.finish(), "");
}

// Settings are stored under the device name, which contains the source text. No other test here
// uses pattern=snow, so the first open finds nothing stored for it.
TEST_F(VideoGrabberTest, WarnsAboutMissingStoredSettingsOnlyWhenThereAreNone) {
  const std::string source = "videotestsrc is-live=true pattern=snow";
  ofVideoGrabber grabber;
  std::string first = open(grabber, source);
  ASSERT_TRUE(grabber.bGrabberInited);
  EXPECT_EQ(linesStartingWith(first, "OF_WARNING: No camera settings to load").size(), 1u) << first;
  // Must come before close(), which empties deviceName and with it the key to store under.
  ASSERT_TRUE(CameraSettingsStore().write(grabber.deviceName, "brightness=0.2"));
  const std::string ini = useTemporaryConfigHome() + "/marbel-rowdrift/marbel-rowdrift.ini";
  EXPECT_NE(readFile(ini).find("ofVideoSettings-"), std::string::npos) << ini;

  grabber.close();
  std::string second = open(grabber, source);
  ASSERT_TRUE(grabber.bGrabberInited);
  EXPECT_EQ(second.find("OF_WARNING"), std::string::npos) << second;
}

// Goes through three states in order: no camera open gives one error line, an open camera without
// a handler does nothing, and an open camera with a handler calls it.
TEST_F(VideoGrabberTest, VideoSettingsNeedsAnOpenCameraAndCallsTheHandler) {
  ofVideoGrabber grabber;
  {
    // The inner block ends this capture of standard output before the next one begins.
    CapturedStdout out;
    grabber.videoSettings();
    EXPECT_EQ(out.finish(),
              "OF_ERROR: ofVideoGrabber: no camera is open, so there are no camera settings to "
              "show\n");
  }
  ASSERT_TRUE(opens(grabber, kLiveBall));
  {
    CapturedStdout out;
    grabber.videoSettings();
    EXPECT_EQ(out.finish(), "") << "no handler: nothing happens";
  }
  std::string seen;
  bool withControls = false;
  // The handler is kept in static state but refers to local variables of this test, so it has to
  // be removed again before they go out of scope.
  ofVideoGrabber::setSettingsDialog([&](const CameraSettingsDialogData& data, std::string&) {
    seen = data.deviceName;
    // The pointer to the controls is tested before it is used, so a dialog that gets none fails
    // the expectation below instead of crashing.
    withControls = data.controls && data.controls->find("brightness") != nullptr;
    return ofVideoGrabber::SettingsDialogResult::Rejected;
  });
  grabber.videoSettings();
  EXPECT_EQ(seen, grabber.deviceName);
  EXPECT_TRUE(withControls) << "the dialog gets the controls already read";
  ofVideoGrabber::setSettingsDialog(nullptr);
}

// After the first close nothing of the open source may remain, neither pixels, controls, name nor
// size, and a second close must leave it that way.
TEST_F(VideoGrabberTest, CloseIsSafeTwiceAndFreesTheBuffer) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, kLiveBall));
  grabber.close();
  grabber.close();
  EXPECT_FALSE(grabber.bGrabberInited);
  EXPECT_EQ(grabber.getPixels(), nullptr);
  EXPECT_EQ(grabber.getControls(), nullptr);
  EXPECT_TRUE(grabber.deviceName.empty());
  EXPECT_EQ(grabber.width, 0);
}

// Holds the texts as std::string because some are put together at run time. The first field names
// the case in a failure message.
struct EchoCase {
  const char* what;
  std::string text;
  std::string echoed;
};

TEST(EchoedTextTest, EscapesWhatIsNotUtf8AndShortensLongTexts) {
  const std::string a200(200, 'a');
  const std::string e199 = std::string(199, 'e');
  // The literal with the stray byte is split in two because a hex escape takes in every hex digit
  // after it, and "b" is one. The limit is 200 characters, while the number in brackets is the
  // bytes of the whole text: 199 letters and two characters of 2 bytes make 201 characters and 203
  // bytes, so the first 200 characters are kept and "(203 bytes)" is added.
  const EchoCase cases[] = {
      {"empty", "", ""},
      {"plain", "videotestsrc ! video/x-raw", "videotestsrc ! video/x-raw"},
      {"valid UTF-8 of 2, 3 and 4 bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
      {"a stray byte",
       "a\xFF"
       "b",
       "a\\xFFb"},
      {"a sequence cut short at the end", "ab\xC3", "ab\\xC3"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"200 characters stay whole", a200, a200},
      {"201 are cut after 200", a200 + "b", a200 + "\xE2\x80\xA6 (201 bytes)"},
      {"a character of several bytes is never split", e199 + "\xC3\xA9\xC3\xA9",
       e199 + "\xC3\xA9\xE2\x80\xA6 (203 bytes)"},
      {"an escaped byte counts as one character", e199 + "\xFF\xFF",
       e199 + "\\xFF\xE2\x80\xA6 (201 bytes)"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(echoedText(c.text), c.echoed);
  }
}

TEST_F(VideoGrabberTest, AHugeSourceWithBadBytesIsEchoedShortAndEscaped) {
  // "nosuch" and the bad byte are 7 bytes, so the whole text is 100007 bytes long, the number the
  // error line must show.
  const std::string source = "nosuch\xFF" + std::string(100000, 'x');
  ofVideoGrabber grabber;
  std::string printed = open(grabber, source);
  std::vector<std::string> errors = errorLines(printed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_LT(errors[0].size(), 1000u);
  EXPECT_EQ(errors[0].rfind("OF_ERROR: ofVideoGrabber: source 'nosuch\\xFFxxx", 0), 0u);
  EXPECT_NE(errors[0].find("\xE2\x80\xA6 (100007 bytes)': "), std::string::npos);
  EXPECT_EQ(printed.find('\xFF'), std::string::npos) << "no raw byte reaches the output";
  // The failed open also sets the status text, which has to be shortened and escaped just like the
  // printed line.
  const std::string status = ofGetStatusText();
  EXPECT_LT(status.size(), 1000u);
  EXPECT_EQ(status.find('\xFF'), std::string::npos);
  EXPECT_EQ(status.rfind("Cannot open nosuch\\xFF", 0), 0u) << status;
}

// Frames of a live source go out as they come; a file's are paced by its own clock.
TEST(GstCaptureTest, TellsLiveSourcesFromFilesAndStopsForGood) {
  std::string reason;
  ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
  TempDir dir;
  const std::string clip = dir.path() + "/clip.webm";
  // Encoding the clip needs the initialised GStreamer from above.
  ASSERT_TRUE(makeClip(clip, 5));
  const std::pair<std::string, bool> cases[] = {{kLiveBall, true}, {clip, false}};
  for (const auto& [text, live] : cases) {
    SCOPED_TRACE(text);
    CaptureSource source = GstSourceFactory::fromOverride(text, {}, reason);
    ASSERT_TRUE(source.element) << reason;
    GstCapture capture;
    ASSERT_TRUE(capture.start(std::move(source), 64, 48, reason)) << reason;
    EXPECT_TRUE(capture.isRunning());
    EXPECT_EQ(capture.isLive(), live);
    // After stop the capture has let go of its pipeline, so pipeline() must be null and not a
    // pointer to something already released.
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.pipeline(), nullptr);
  }
}

// Closing GStreamer is for good, so it runs in a child process of its own.
TEST_F(VideoGrabberTest, ClosingGStreamerFirstLeavesGrabbersHarmless) {
  // In this style the child starts the test program anew and runs this test from its beginning,
  // instead of carrying on from a fork of a process whose GStreamer threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 2 no frame from the grabber, 6 the second capture did
  // not start, 3 closing left that capture running, 4 the old grabber still seems active, 5 a new
  // grabber opened or the number of error lines was not one. The override set by open() is still
  // in force, so the new grabber is asked for the same source that worked before the closing.
  EXPECT_EXIT(
      {
        auto grabber = std::make_unique<ofVideoGrabber>();
        open(*grabber, kLiveBall);
        if (!grabber->bGrabberInited || !waitForNewFrame(*grabber)) std::exit(2);
        std::string reason;
        GstCapture other;
        if (!other.start(GstSourceFactory::fromOverride(kLiveBall, {}, reason), 64, 48, reason)) {
          // The second capture has no grabber around it, so closing GStreamer has to reach it by
          // itself.
          std::exit(6);
        }
        ofVideoGrabber::closeGStreamer();
        if (other.isRunning() || other.pipeline() != nullptr) std::exit(3);
        CapturedStdout out;
        grabber->grabFrame();
        if (grabber->isFrameNew() || grabber->bGrabberInited) std::exit(4);
        grabber.reset();
        ofVideoGrabber another;
        bool reopened = another.initGrabber(640, 480);
        if (reopened || errorLines(out.finish()).size() != 1) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without plugins the fixed elements cannot be made; the registry change needs a fresh process.
TEST_F(VideoGrabberTest, MissingConversionElementsGiveTheTwoGrabberLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // The variables are set before the first use of GStreamer, which reads them while it
  // initialises. The plugin folder "none" does not exist, and a registry file of its own keeps a
  // cached plugin list from filling in. The output must match exactly and has no device listing,
  // so the elements are checked before any camera is listed.
  EXPECT_EXIT(
      {
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", (dir.path() + "/none").c_str(), 1);
        setenv("GST_PLUGIN_PATH_1_0", (dir.path() + "/none").c_str(), 1);
        setenv("GST_REGISTRY_1_0", (dir.path() + "/registry.bin").c_str(), 1);
        ofVideoGrabber grabber;
        CapturedStdout out;
        bool opened = grabber.initGrabber(640, 480);
        std::string printed = out.finish();
        std::exit(!opened && printed ==
                                 "OF_ERROR: error: creating a channel.  Check if you have any qt "
                                 "capable cameras attached\n"
                                 "OF_ERROR: error: unable to initialize the seq grabber\n"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The running time of a capture's pipeline: how far its clock has gone since it played.
GstClockTime runningTime(const GstCapture& capture) {
  // Returns a reference that has to be given back, or null while the pipeline has no clock, in
  // which case the running time counts as 0.
  GstClock* clock = gst_element_get_clock(capture.pipeline());
  if (clock == nullptr) return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return now - gst_element_get_base_time(capture.pipeline());
}

// The frame number of the numbered clip that capture took last, from its middle pixel.
int heldNumber(const GstCapture& capture, int w, int h) {
  // At 64 x 48 this is row 24 and byte 96, three bytes for each of the 32 pixels to the left. A
  // frame must have been pulled before, since the held frame is used without a null check.
  return numberOfColour(capture.heldFrame()->row(h / 2) + w / 2 * 3);
}

// A file waits for its frames to be taken: taken late, it still gives its first frame
// first and every one after it, and after each of its ends starts over at its first.
TEST(GstCaptureTest, AFileTakenLateGivesEveryFrameFromItsFirstAndAgainAfterEachEnd) {
  std::string reason;
  ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
  TempDir dir;
  const std::string clip = dir.path() + "/numbered.webm";
  // Matches the 20 fps given to makeNumberedClip, so one frame lasts 50 ms and the whole clip of 6
  // lasts 300 ms.
  const GstClockTime frameTime = GST_SECOND / 20;
  ASSERT_TRUE(makeNumberedClip(clip, 6, 20));
  CaptureSource source = GstSourceFactory::fromOverride(clip, {}, reason);
  ASSERT_TRUE(source.element) << reason;
  GstCapture capture;
  ASSERT_TRUE(capture.start(std::move(source), 64, 48, reason)) << reason;

  std::vector<int> numbers;
  // 15 frames are 6 + 6 + 3, enough to go past the end of the clip twice.
  while (numbers.size() < 15) {
    // Late for the first frame, as while a window comes up, and late again past the end.
    if (numbers.empty() || numbers.size() == 3) {
      // Six frame times are the length of the whole clip, so if late frames were dropped, the
      // numbers collected would show a gap. Each pass adds one number, so the second wait happens
      // once.
      const GstClockTime until = runningTime(capture) + 6 * frameTime;
      ASSERT_TRUE(waitUntil([&] { return runningTime(capture) >= until; }, 10));
    }
    GstCapture::Frame frame = GstCapture::Frame::None;
    ASSERT_TRUE(waitUntil(
        [&] {
          // The bus is polled together with each pull and must stay quiet even when the clip ends,
          // since starting over is not reported to the caller.
          EXPECT_EQ(capture.pollBus().event, GstCapture::Event::None);
          frame = capture.pullFrame(reason);
          return frame != GstCapture::Frame::None;
        },
        10))
        << "no frame after " << numbers.size();
    ASSERT_EQ(frame, GstCapture::Frame::New) << reason;
    // The number is read before the next pull, which replaces the held frame.
    numbers.push_back(heldNumber(capture, 64, 48));
  }
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2}));
}

}  // namespace

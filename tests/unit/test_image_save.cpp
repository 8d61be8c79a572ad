/*
 * Saves generated images as PNG files, decodes them again and compares every byte with the pattern
 * they were made from. The fixture gives each test a folder of its own, so listing it reveals
 * leftover files as well as the expected one. Failed saves run from a table that pairs a setup
 * step with the exact line to be printed. Further tests cover the file writer's error report and
 * numbered names, and how an image stores, reuses and clears its pixels without a GL context. The
 * umask, working directory and file size limit belong to the whole process, so each is put back
 * before an assertion can leave the test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AtomicFileWriter.h"
#include "PngFiles.h"
#include "TestSupport.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

namespace fs = std::filesystem;

// Distinct rows and columns, so a flipped, shifted or channel-swapped file shows.
std::vector<unsigned char> patternPixels(int w, int h, int bytesPerPixel) {
  // The cast comes first so that the whole product is computed in size_t rather than int.
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * bytesPerPixel);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * bytesPerPixel];
      // The copy below takes only the first bytesPerPixel values. At x = 5, y = 2 they are 5, 2, 7
      // and 11: a grey pixel keeps 5, a colour pixel 5, 2, 7, and one with alpha all four.
      const unsigned char values[4] = {
          static_cast<unsigned char>(x & 255), static_cast<unsigned char>(y & 255),
          static_cast<unsigned char>((x ^ y) & 255), static_cast<unsigned char>((x + 3 * y) & 255)};
      std::memcpy(p, values, bytesPerPixel);
    }
  }
  return pixels;
}

// Lists one level only, so files inside subfolders do not appear. The set makes comparisons
// independent of the order in which the directory is read.
std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Every type other than grey and colour counts as four bytes.
int bytesPerPixelOf(int type) {
  return type == OF_IMAGE_GRAYSCALE ? 1 : type == OF_IMAGE_COLOR ? 3 : 4;
}

class ImageSave : public ::testing::Test {
protected:
  void SetUp() override { ofSetLogLevel(OF_LOG_WARNING); }

  // The texture is turned off before the pixels arrive, since these tests have no GL context to
  // upload to. The temporary vector lives until setFromPixels() returns, so its data pointer is
  // valid for the whole call.
  void fill(ofImage& image, int w, int h, int type) {
    image.setUseTexture(false);
    image.setFromPixels(patternPixels(w, h, bytesPerPixelOf(type)).data(), w, h, type);
  }

  TempDir tmp;
};

TEST_F(ImageSave, PngHoldsEveryPixelTopRowFirstWithDefaultHeader) {
  ofImage image;
  fill(image, 640, 700, OF_IMAGE_COLOR);
  const std::vector<unsigned char> before = patternPixels(640, 700, 3);
  const std::string path = tmp.path() + "/snap.png";
  // A fixed mask makes the permission check below predictable: 0666 without the bits of 022 is
  // 0644, whatever mask the test was started with.
  const mode_t oldMask = umask(022);

  std::string written;
  const bool saved = image.saveImage(path, &written);
  // Put back before the first ASSERT, which would return from the test with the changed mask still
  // in force.
  umask(oldMask);

  ASSERT_TRUE(saved);
  EXPECT_EQ(written, path);
  EXPECT_EQ(0, std::memcmp(image.getPixels(), before.data(), before.size()))
      << "saving changed the caller's pixels";
  const DecodedPng png = readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 700);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
  // 72 dpi, stated in pixels per metre.
  EXPECT_EQ(png.ppmX, 2835u);
  // 72 dots per inch is 72 / 0.0254 = 2834.6 per metre, rounded to 2835.
  EXPECT_EQ(png.ppmY, 2835u);
  EXPECT_TRUE(png.pixels == before) << "decoded pixels differ from the image";
  // A new file gets the usual permissions, not those of a private temporary.
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Exactly one entry: a temporary file left beside the result would fail here.
  EXPECT_EQ(entriesOf(tmp.path()), std::set<std::string>{"snap.png"});
}

TEST_F(ImageSave, GreyAndAlphaImagesKeepTheirChannels) {
  struct Case {
    int type;
    int pngColorType;
  };
  for (const Case& c : {Case{OF_IMAGE_GRAYSCALE, PNG_COLOR_TYPE_GRAY},
                        Case{OF_IMAGE_COLOR_ALPHA, PNG_COLOR_TYPE_RGB_ALPHA}}) {
    SCOPED_TRACE(c.type);
    ofImage image;
    // At 37 pixels wide a grey row is 37 bytes, so padding mistaken for pixels would shift the
    // later rows.
    fill(image, 37, 21, c.type);
    const std::string path = tmp.path() + "/type" + std::to_string(c.type) + ".png";
    ASSERT_TRUE(image.saveImage(path));
    const DecodedPng png = readPng(path);
    ASSERT_TRUE(png.decoded);
    EXPECT_EQ(png.colorType, c.pngColorType);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_TRUE(png.pixels == patternPixels(37, 21, bytesPerPixelOf(c.type)));
  }
}

// saveImageFromPixels encodes the caller's rows in place: an odd width (rows not a
// multiple of four bytes) of each pixel kind must reach the file whole and come back unchanged.
TEST_F(ImageSave, PixelsLentForEncodingReachTheFileAndComeBackAsTheyWere) {
  struct Case {
    int type;
    int pngColorType;
  };
  for (const Case& c :
       {Case{OF_IMAGE_GRAYSCALE, PNG_COLOR_TYPE_GRAY}, Case{OF_IMAGE_COLOR, PNG_COLOR_TYPE_RGB},
        Case{OF_IMAGE_COLOR_ALPHA, PNG_COLOR_TYPE_RGB_ALPHA}}) {
    SCOPED_TRACE(c.type);
    // Rows are 37, 111 and 148 bytes long. The first two are not multiples of four, so they differ
    // from rows that FreeImage would pad in its own bitmaps.
    const int w = 37, h = 21, bytes = bytesPerPixelOf(c.type);
    const std::vector<unsigned char> pattern = patternPixels(w, h, bytes);
    ofPixels pix;
    // The buffer now belongs to pix and is a separate copy, so pattern stays untouched as the
    // reference for both comparisons. The fields set below must agree with its size, because
    // nothing else describes the layout.
    pix.pixels.reset(new unsigned char[pattern.size()]);
    std::memcpy(pix.pixels.get(), pattern.data(), pattern.size());
    pix.width = w;
    pix.height = h;
    pix.bytesPerPixel = bytes;
    pix.bitsPerPixel = bytes * 8;
    pix.ofImageType = c.type;
    pix.bAllocated = true;
    const std::string path = tmp.path() + "/lent" + std::to_string(c.type) + ".png";
    ASSERT_TRUE(saveImageFromPixels(path, pix));
    // Checked after the save has returned: the pixels may be rearranged during encoding, but not
    // afterwards.
    EXPECT_EQ(0, std::memcmp(pix.pixels.get(), pattern.data(), pattern.size()))
        << "the lent pixels were not put back";
    const DecodedPng png = readPng(path);
    ASSERT_TRUE(png.decoded);
    EXPECT_EQ(png.colorType, c.pngColorType);
    EXPECT_TRUE(png.pixels == pattern) << "decoded pixels differ from the lent ones";
  }
}

// The taken file holds plain text, so any overwrite shows in its content. The first save finds
// snap.png taken and uses -1; the second finds that taken too and uses -2. The caller learns the
// real name only through the second argument.
TEST_F(ImageSave, TakenNamesAreLeftAloneAndTheNextFreeNumberIsUsed) {
  const std::string path = tmp.path() + "/snap.png";
  const std::string oldContent = "an earlier snapshot\n";
  ASSERT_TRUE(writeFile(path, oldContent));
  ofImage image;
  fill(image, 64, 48, OF_IMAGE_COLOR);

  std::string first, second;
  ASSERT_TRUE(image.saveImage(path, &first));
  ASSERT_TRUE(image.saveImage(path, &second));

  EXPECT_EQ(first, tmp.path() + "/snap-1.png");
  EXPECT_EQ(second, tmp.path() + "/snap-2.png");
  EXPECT_EQ(readFile(path), oldContent);
  EXPECT_TRUE(readPng(first).pixels == patternPixels(64, 48, 3));
  EXPECT_TRUE(readPng(second).pixels == patternPixels(64, 48, 3));
  EXPECT_EQ(entriesOf(tmp.path()), (std::set<std::string>{"snap.png", "snap-1.png", "snap-2.png"}));
}

TEST_F(ImageSave, MissingFoldersAreMade) {
  ofImage image;
  fill(image, 8, 8, OF_IMAGE_COLOR);
  // Two levels are missing, day and one inside it, so making just the last folder would not be
  // enough.
  const std::string path = tmp.path() + "/day/one/snap.png";
  ASSERT_TRUE(image.saveImage(path));
  EXPECT_TRUE(readPng(path).decoded);
}

TEST_F(ImageSave, RelativeNamesLandUnderTheDataRoot) {
  ofImage image;
  fill(image, 8, 8, OF_IMAGE_COLOR);
  const fs::path oldDir = fs::current_path();
  // The data root is resolved against the working directory, so moving there keeps the file inside
  // the temporary folder.
  fs::current_path(tmp.path());
  std::string written;
  const bool saved = image.saveImage("snap.png", &written);
  // Must come before the ASSERT, or a failed save would leave later tests running in the temporary
  // folder.
  fs::current_path(oldDir);
  ASSERT_TRUE(saved);
  EXPECT_EQ(written, ofToDataPath("snap.png"));
  // The working directory is back to the old one, so the relative name has to be joined to the
  // temporary folder by hand.
  EXPECT_TRUE(readPng(tmp.path() + "/" + ofToDataPath("snap.png")).decoded);
}

// The exit handler closes FreeImage before the program's own exit code, which may still save.
TEST_F(ImageSave, SavingStillWorksAfterTheExitHandlerClosedFreeImage) {
  ofImage image;
  fill(image, 8, 8, OF_IMAGE_COLOR);
  ofCloseFreeImage();
  // A second close must be harmless too, and the save that follows has to work with the library
  // already closed.
  ofCloseFreeImage();
  const std::string path = tmp.path() + "/late.png";
  ASSERT_TRUE(image.saveImage(path));
  EXPECT_TRUE(readPng(path).pixels == patternPixels(8, 8, 3));
}

// Lowers the file size limit for this process, the way a nearly full disk stops a write midway.
class FileSizeLimit {
public:
  // SIGXFSZ is ignored before the limit drops, because its default action ends the process. With
  // the signal ignored, a write past the limit fails with EFBIG instead. Only the soft limit is
  // lowered: a process without privileges may raise that again up to the hard limit, so the
  // destructor can restore it.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = saved;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The reverse order of the constructor: the limit goes back up before the old handler returns,
  // so the signal is never active while the low limit holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }

private:
  struct rlimit saved;
  void (*oldHandler)(int);
};

// Each row prepares the folder, tries one save and expects a false result, one exact line and no
// new files. The rows share a folder, so what one row's setup creates is still there for the next.
TEST_F(ImageSave, FailuresSayWhatAndWhereAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string name;             // under the temporary folder
    std::function<void()> setUp;  // runs before saving
    std::function<std::string(const std::string& fullPath)> expectedLine;
    // These defaults let a row stop after expectedLine; only the unallocated and part-way rows
    // spell them out.
    bool fillPixels = true;
    bool limitFileSize = false;
  };
  const std::string dir = tmp.path();
  // With ".png" the name is 264 characters, over the limit of 255 for one path component.
  const std::string longName(260, 'n');  // NAME_MAX is 255
  std::vector<Case> cases = {
      {"pixels not allocated", "empty.png", [] {},
       [](const std::string&) {
         return "OF_ERROR: error saving image - pixels aren't allocated\n";
       },
       false},
      {"a file where the folder should be", "blocker/sub/snap.png",
       [dir] { writeFile(dir + "/blocker", "x"); },
       [dir](const std::string& p) {
         // blocker is a regular file, so no folder can be made beneath it. The line names the
         // folder that failed as well as the file asked for.
         return "OF_ERROR: ofImage: could not save " + p + ": could not create folder " + dir +
                "/blocker/sub: Not a directory\n";
       }},
      {"unknown extension", "snap.xyz", [] {},
       [](const std::string& p) {
         return "OF_ERROR: ofImage: could not save " + p +
                ": no image format writes that extension\n";
       }},
      {"name too long for the folder", longName + ".png", [] {},
       [](const std::string& p) {
         return "OF_ERROR: ofImage: could not save " + p + ": File name too long\n";
       }},
      {"write stops part-way", "big.png", [] {},
       [](const std::string& p) {
         return "OF_ERROR: ofImage: could not save " + p + ": File too large\n";
       },
       true, true},
  };
  // Root writes into read-only folders anyway, so this case only means something for others.
  if (geteuid() != 0) {
    cases.push_back({"read-only folder", "ro/snap.png",
                     [dir] {
                       fs::create_directory(dir + "/ro");
                       // Mode 0555 allows listing and entering the folder but not creating files
                       // in it, which gives "Permission denied".
                       chmod((dir + "/ro").c_str(), 0555);
                     },
                     [](const std::string& p) {
                       return "OF_ERROR: ofImage: could not save " + p + ": Permission denied\n";
                     }});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    // Taken after setUp(), so blocker and ro count as already there and only what the save leaves
    // behind makes a difference.
    const std::set<std::string> before = entriesOf(dir);
    ofImage image;
    if (c.fillPixels) fill(image, 640, 700, OF_IMAGE_COLOR);
    const std::string path = dir + "/" + c.name;

    // Starts after the image is filled, so only the output of the save is compared.
    CapturedStdout out;
    bool saved;
    {
      // The inner scope ends the limit right after the save, before the captured output is read
      // and other files are touched.
      std::unique_ptr<FileSizeLimit> limit;
      // The image has 640 * 700 * 3 = 1,344,000 bytes before compression; the row counts on its
      // PNG growing past 4096 bytes, so that writing starts and then fails.
      if (c.limitFileSize) limit.reset(new FileSizeLimit(4096));
      saved = image.saveImage(path);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(out.finish(), c.expectedLine(path));
    EXPECT_EQ(entriesOf(dir), before) << "a partial or temporary file was left";
    // entriesOf() does not look inside subfolders, so a file left in the read-only folder needs
    // its own check. The folder exists only once that row has run.
    if (fs::is_directory(dir + "/ro")) {
      EXPECT_TRUE(fs::is_empty(dir + "/ro"));
    }
  }
}

// On Linux every write to /dev/full fails with ENOSPC, so no real disk has to be filled. The error
// code must still be in errno when writeAll() returns, since callers read the reason there.
TEST(AtomicFileWriterTest, WriteAllReportsAFullDisk) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<unsigned char> bytes(100000, 7);
  // Cleared first, so a value left by an earlier call cannot pass the check.
  errno = 0;
  EXPECT_FALSE(AtomicFileWriter::writeAll(fd, bytes.data(), bytes.size()));
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

// A plain name gets "-3" before its last extension; dots in a folder name or at the start of a
// file name begin no extension. A name ending in an underscore and digits counts on instead: 41 +
// 3 = 44, and 97 + 3 = 100 gains a digit. 4294967298 does not fit in 32 bits, so the sum needs a
// wider type. "_5" has nothing before its underscore and "v2" has no underscore, so both take the
// suffix.
TEST(AtomicFileWriterTest, NumberedNamesCountOnOrGoBeforeTheExtensionOfTheFileOnly) {
  struct Case {
    const char* path;
    const char* expected;
  };
  for (const Case& c :
       {Case{"/d/snap.png", "/d/snap-3.png"}, Case{"/d.v2/snap", "/d.v2/snap-3"},
        Case{"/d/.hidden", "/d/.hidden-3"}, Case{"snap.tar.gz", "snap.tar-3.gz"},
        // Snapshot names keep their form: the number goes on.
        Case{"/d/snapshot_41.png", "/d/snapshot_44.png"},
        Case{"/d/snapshot_0.png", "/d/snapshot_3.png"},
        Case{"/d/snapshot_4294967298.png", "/d/snapshot_4294967301.png"},
        Case{"/d/snapshot_97", "/d/snapshot_100"}, Case{"/d_7/snap.png", "/d_7/snap-3.png"},
        Case{"/d/_5.png", "/d/_5-3.png"}, Case{"/d/v2.png", "/d/v2-3.png"}}) {
    EXPECT_EQ(AtomicFileWriter::numberedName(c.path, 3), c.expected);
  }
}

TEST(ImagePixels, StartsEmpty) {
  ofImage image;
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.type, -1);
  EXPECT_EQ(image.getPixels(), nullptr);
  image.draw(0, 0);  // nothing to draw, and no GL context: must simply return
}

TEST(ImagePixels, BlueFirstInputIsStoredRedFirstWithoutAContext) {
  const unsigned char bgra[] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int type;
    int pixelCount;
    std::vector<unsigned char> expected;
  };
  for (const Case& c : {Case{OF_IMAGE_GRAYSCALE, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                        Case{OF_IMAGE_COLOR, 2, {3, 2, 1, 6, 5, 4}},
                        Case{OF_IMAGE_COLOR_ALPHA, 2, {3, 2, 1, 4, 7, 6, 5, 8}}}) {
    SCOPED_TRACE(c.type);
    ofImage image;
    // The final false marks the input as blue first: 1, 2, 3 is stored as 3, 2, 1, while an alpha
    // of 4 stays fourth. Grey has no channels to swap. The texture setting keeps its default here,
    // unlike in fill().
    image.setFromPixels(bgra, c.pixelCount, 1, c.type, false);
    EXPECT_EQ(image.width, c.pixelCount);
    EXPECT_EQ(image.type, c.type);
    EXPECT_EQ(image.bpp, 8 * bytesPerPixelOf(c.type));
    EXPECT_EQ(std::vector<unsigned char>(image.getPixels(), image.getPixels() + c.expected.size()),
              c.expected);
    image.draw(0, 0);  // upload waits for a context; nothing may touch GL here
  }
}

TEST(ImagePixels, SameSizeKeepsTheStorageAndNewSizeReplacesIt) {
  ofImage image;
  const std::vector<unsigned char> a = patternPixels(640, 480, 3);
  image.setFromPixels(a.data(), 640, 480, OF_IMAGE_COLOR);
  unsigned char* storage = image.getPixels();
  std::vector<unsigned char> b = a;
  // One changed byte shows that the second call copied the new pixels and did not merely keep the
  // old storage.
  b[0] = 99;
  image.setFromPixels(b.data(), 640, 480, OF_IMAGE_COLOR);
  EXPECT_EQ(image.getPixels(), storage);
  EXPECT_EQ(image.getPixels()[0], 99);

  // A new size and type may replace the buffer, so storage must not be used from here on. The new
  // image holds 5 * 3 * 1 = 15 bytes.
  const std::vector<unsigned char> grey = patternPixels(5, 3, 1);
  image.setFromPixels(grey.data(), 5, 3, OF_IMAGE_GRAYSCALE);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.type, OF_IMAGE_GRAYSCALE);
  EXPECT_EQ(std::vector<unsigned char>(image.getPixels(), image.getPixels() + 15), grey);
}

TEST(ImagePixels, AllocateBlackensInPlaceAndRefusesWhatItCannotHold) {
  ofImage image;
  const std::vector<unsigned char> a = patternPixels(4, 2, 3);
  image.setFromPixels(a.data(), 4, 2, OF_IMAGE_COLOR);
  unsigned char* storage = image.getPixels();
  // 4 * 2 * 3 = 24 bytes that held the pattern must all become zero without the buffer moving.
  image.allocate(4, 2, OF_IMAGE_COLOR);
  EXPECT_EQ(image.getPixels(), storage) << "same size: the same storage, blackened";
  EXPECT_EQ(std::vector<unsigned char>(storage, storage + 24), std::vector<unsigned char>(24, 0));

  // A different size and type: 3 * 5 * 4 = 60 bytes, zeroed as well, at 32 bits per pixel.
  image.allocate(3, 5, OF_IMAGE_COLOR_ALPHA);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.bpp, 32);
  EXPECT_EQ(std::vector<unsigned char>(image.getPixels(), image.getPixels() + 60),
            std::vector<unsigned char>(60, 0));

  CapturedStdout printed;
  // A width of zero is refused with a printed line, and the 3 x 5 image from the step before must
  // survive it.
  image.allocate(0, 5, OF_IMAGE_COLOR);
  EXPECT_NE(printed.finish().find("ofImage: cannot make 0 x 5 pixels"), std::string::npos);
  EXPECT_EQ(image.width, 3) << "a refused size leaves the image as it was";
}

}  // namespace

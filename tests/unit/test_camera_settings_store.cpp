/*
 * Checks the settings file itself: how device names become keys, what a failed write reports, and
 * how a file over the size limit is treated. Apart from the last case, which looks at the user's
 * own path, each works on files in its own TempDir. Stores are built anew on a path for most
 * calls, so what holds across them comes from the file or from state shared by the process.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <optional>
#include <string>
#include <vector>

#include "camerasettings/CameraSettingsStore.h"
#include "camerasettings/PreferencesStore.h"
#include "camerasettings/SettingsFile.h"
#include "TestSupport.h"

namespace {

TEST(CameraSettingsStoreTest, KeysOfNastyNamesStayDistinctAndRoundTrip) {
  TempDir dir;
  // Slashes and backslashes mean something to QSettings keys, so they have to be escaped, and the
  // percent sign as well: otherwise "a/b" and "a%2Fb" would end up under one key.
  const std::vector<std::string> names = {"Cam one/dev/video0",
                                          "a/b",
                                          "a\\b",
                                          "a%2Fb",
                                          "a%5Cb",
                                          "Caméra = [x]; #2 \"q\"",
                                          "",
                                          "/lead/and/trail/",
                                          "a//b",
                                          "ofVideoSettings-a"};
  {
    // The inner block ends the store's life before the file is read back and copied.
    CameraSettingsStore store(dir.path() + "/written.ini");
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(store.write(names[i], "value " + std::to_string(i) + " é=%/\\"));
    }
  }
  // A copy under a new name is parsed from disk, not served from QSettings' cache.
  const std::string copy = dir.path() + "/copy.ini";
  ASSERT_TRUE(writeFile(copy, readFile(dir.path() + "/written.ini")));
  CameraSettingsStore store(copy);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(store.read(names[i]), "value " + std::to_string(i) + " é=%/\\") << names[i];
  }
  EXPECT_EQ(store.read("a/c"), std::nullopt);
  EXPECT_EQ(CameraSettingsStore::key("Cam 1/x"), "ofVideoSettings-Cam%201%2Fx");
}

TEST(CameraSettingsStoreTest, AFailedWriteSaysWhereAndReturnsFalse) {
  TempDir dir;
  // A plain file stands where the path needs a folder, so settings.ini can be neither opened nor
  // created.
  ASSERT_TRUE(writeFile(dir.path() + "/file", "x"));
  const std::string path = dir.path() + "/file/settings.ini";
  CameraSettingsStore store(path);
  CapturedStdout out;
  EXPECT_FALSE(store.write("cam", "v"));
  std::vector<std::string> errors = linesStartingWith(out.finish(), "OF_ERROR: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("'cam'"), std::string::npos) << errors[0];
}

// An INI text of exactly bytes bytes holding a camera entry and the scan row.
std::string settingsText(size_t bytes) {
  std::string text = "[General]\nscanRow=77\nofVideoSettings-cam=brightness=3\n;";
  // Fills the last line, a comment after the semicolon, up to one byte short; the newline makes up
  // the count. bytes must exceed the length of the opening text, or resize would cut the entries
  // off.
  text.resize(bytes - 1, 'x');
  return text + "\n";
}

TEST(CameraSettingsStoreTest, AFileOverAMegabyteIsNeitherReadNorWrittenWithOneWarning) {
  TempDir dir;
  const std::string path = dir.path() + "/big.ini";
  const std::string big = settingsText(SettingsFile::kMaxFileBytes + 1);
  ASSERT_TRUE(writeFile(path, big));
  CapturedStdout out;
  // Five calls through five separate objects, of both store types, must print a single warning
  // between them. So the verdict on a path is remembered outside the objects.
  EXPECT_EQ(PreferencesStore(path).readScanRow(), std::nullopt);
  EXPECT_EQ(CameraSettingsStore(path).read("cam"), std::nullopt);
  EXPECT_FALSE(CameraSettingsStore(path).write("cam", "brightness=9"));
  EXPECT_FALSE(PreferencesStore(path).writeScanRow(5));
  EXPECT_FALSE(PreferencesStore(path).writeCameraChoice("cam"));
  EXPECT_EQ(out.finish(), "OF_WARNING: CameraSettingsStore: " + path +
                              ": 1048577 bytes, more "
                              "than the 1048576 a settings file may hold: not read, defaults used; "
                              "left as it is, and nothing is saved to it in this run\n");
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text twice.
  EXPECT_TRUE(readFile(path) == big) << "the file is left as it was";

  // One byte less is a settings file like any other.
  const std::string edge = dir.path() + "/edge.ini";
  ASSERT_TRUE(writeFile(edge, settingsText(SettingsFile::kMaxFileBytes)));
  CapturedStdout quiet;
  EXPECT_EQ(PreferencesStore(edge).readScanRow(), "77");
  EXPECT_EQ(CameraSettingsStore(edge).read("cam"), "brightness=3");
  EXPECT_TRUE(PreferencesStore(edge).writeScanRow(5));
  EXPECT_EQ(quiet.finish(), "");
}

// The size is looked at where QSettings keeps the user's file, before QSettings opens it.
TEST(CameraSettingsStoreTest, TheUsersFileIsWhereQSettingsKeepsIt) {
  // Comes before the QSettings below, whose file name is settled when it is built.
  useTemporaryConfigHome();
  const QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                           "marbel-rowdrift");
  EXPECT_EQ(SettingsFile().filePath(), settings.fileName().toStdString());
}

}  // namespace

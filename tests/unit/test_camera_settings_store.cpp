#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camerasettings/CameraSettingsStore.h"
#include "TestSupport.h"

namespace {

TEST(CameraSettingsStoreTest, KeysOfNastyNamesStayDistinctAndRoundTrip) {
  TempDir dir;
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

}  // namespace

// The free-space rule on real file systems: a threshold given to the watch, the smaller of
// an amount and a share of the file system, and readings at most once an interval.
#include <gtest/gtest.h>

#include <chrono>

#include "FreeSpaceWatch.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"

using std::chrono::milliseconds;

TEST(FreeSpaceWatch, LowIsBelowTheSmallerOfTheAmountAndTheShare) {
  TempDir dir;
  struct Case {
    unsigned long long minimumFree;
    double fraction;
    bool low;
  } cases[] = {
      {~0ULL, 1.0, true},   // more than there is, by either rule
      {0, 1.0, false},      // nothing needed
      {~0ULL, 0.0, false},  // the share is the smaller: none
      {1, 1.0, false},      // one byte is free
  };
  for (const Case& c : cases) {
    FreeSpaceWatch watch(c.minimumFree, c.fraction, milliseconds(0));
    const FreeSpaceWatch::Reading& reading = watch.check(dir.path());
    ASSERT_TRUE(reading.known) << reading.reason;
    EXPECT_EQ(reading.low, c.low) << c.minimumFree << " " << c.fraction;
    EXPECT_GT(reading.freeBytes, 0u);
  }
}

TEST(FreeSpaceWatch, AMissingFolderIsNotKnownAndSaysWhy) {
  TempDir dir;
  FreeSpaceWatch watch;
  const FreeSpaceWatch::Reading& reading = watch.check(dir.path() + "/gone");
  EXPECT_FALSE(reading.known);
  EXPECT_FALSE(reading.low);
  EXPECT_EQ(reading.reason, "No such file or directory");
}

// The free space in the lines that say the disk is nearly full: never "0 MB" for 900 KiB.
TEST(FreeSpaceWatch, SizesAreSaidInTheUnitThatShowsThem) {
  const struct {
    unsigned long long bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {768 * 1024, "768 KiB"},
      {900 * 1024 + 1023, "900 KiB"},
      {(1ULL << 20) - 1, "1023 KiB"},
      {1ULL << 20, "1 MB"},
      {(1ULL << 30) - 1, "1023 MB"},
      {1ULL << 30, "1.0 GB"},
      {(2ULL << 30) - 1, "1.9 GB"},
      {3ULL << 29, "1.5 GB"},
      {5000ULL << 30, "5000.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FreeSpaceWatch::sizeText(c.bytes), c.text) << c.bytes;
}

TEST(FreeSpaceWatch, FollowsAFillingDiskAtMostOnceAnInterval) {
  SmallFileSystem small("8m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  // 4 MB needed of 8: the share rule (2 % of 8 MB) alone would allow far less.
  const unsigned long long needed = 4ULL << 20;
  FreeSpaceWatch every(needed, 1.0, milliseconds(0));
  FreeSpaceWatch hourly(needed, 1.0, std::chrono::hours(1));
  EXPECT_FALSE(every.check(small.path()).low);
  EXPECT_FALSE(hourly.check(small.path()).low);

  ASSERT_TRUE(small.fill(1 << 20));
  const FreeSpaceWatch::Reading& full = every.check(small.path());
  EXPECT_TRUE(full.low);
  EXPECT_LT(full.freeBytes, needed);
  EXPECT_EQ(full.limitBytes, needed);
  EXPECT_FALSE(hourly.check(small.path()).low) << "read again before its interval";
  EXPECT_TRUE(hourly.measure(small.path()).low);

  small.freeSpace();
  EXPECT_FALSE(every.check(small.path()).low);
}

// The threshold the strip scanner uses, on empty tmpfs mounts (which take no memory whatever
// their size): 1 GiB, or 2 % of the file system when that is less.
TEST(FreeSpaceWatch, TheDefaultLimitIsOneGibibyteOrTwoPercentWhicheverIsSmaller) {
  const struct {
    const char* size;
    unsigned long long limit;
  } cases[] = {
      {"100g", 1ULL << 30},   // 2 % would be 2 GiB
      {"10g", 214748364ULL},  // 2 % of 10 GiB, less than 1 GiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    SmallFileSystem disk(c.size);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs to measure: " << disk.reason();
    FreeSpaceWatch watch;
    const FreeSpaceWatch::Reading& reading = watch.check(disk.path());
    ASSERT_TRUE(reading.known) << reading.reason;
    EXPECT_EQ(reading.limitBytes, c.limit);
    EXPECT_FALSE(reading.low);
  }
}

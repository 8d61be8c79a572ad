// The shutter-sound player and the mixer behind it, heard through the mixer as the audio
// output would pull it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "sound/AudioOutput.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundMixer.h"
#include "ofSoundPlayer.h"

namespace {

// Writes small sound files to a temporary folder, plays them and checks the samples the mixer
// renders, with the test itself doing the pulling. Data runs from a vector through a WAV file and
// its decoding into a mixer voice, then back out as interleaved floats that helpers split and
// compare. The mixer is one instance shared by the whole process, so the fixture closes the real
// output and insists on zero voices before each of its tests. Some tests go through the player,
// others play straight into the mixer to set volume, pan, speed or loop. The last pair runs this
// same binary again as a child, to watch a first load and a process exit.
constexpr const char* kShutter = "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga";
constexpr double kPi = 3.14159265358979323846;

// Float WAV, so what the player decodes is exactly what was written.
void writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate) {
  // Zeroed first, so that the fields not set below hold no stray values when libsndfile reads
  // them.
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // There is no handle after a failed open, so the reason is asked for with a null one. The
  // assertion leaves only this helper; the calling test runs on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The count is in frames, not samples: 1000 samples in two channels are 500 frames. An empty
  // vector gives a valid file without frames, which the unloadable files test needs.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(file);
}

// No two neighbours alike and well inside full scale, so sums of two voices do not clip.
std::vector<float> distinctive(std::size_t frames) {
  // Values run from -0.2 to 100/256 - 0.2, about 0.19, and repeat after 101 samples. None is
  // exactly zero, as that would need a remainder of 51.2, so a sample of the sound cannot pass for
  // silence.
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = static_cast<float>((i * 37) % 101) / 256.0f - 0.2f;
  return s;
}

std::vector<float> sine(double hz, int rate, std::size_t frames) {
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * i / rate));
  return s;
}

// Pulls in odd-sized blocks, as a device would, so block edges get crossed.
std::vector<float> pull(std::size_t frames, unsigned channels, unsigned rate, unsigned block = 37) {
  // The filler of 99 is far outside any real sample, so a frame that render leaves unwritten fails
  // the comparison instead of looking like silence.
  std::vector<float> out(frames * channels, 99.0f);
  for (std::size_t done = 0; done < frames; done += block) {
    // The last block is cut to what remains: 700 frames in blocks of 37 are 18 whole blocks and
    // one of 34.
    const auto n = static_cast<unsigned>(std::min<std::size_t>(block, frames - done));
    SoundMixer::instance().render(out.data() + done * channels, n, channels, rate);
  }
  return out;
}

// The step of two fits interleaved stereo only, so callers must have pulled two channels.
std::vector<float> channelOf(const std::vector<float>& stereo, unsigned c) {
  std::vector<float> one;
  for (std::size_t i = c; i < stereo.size(); i += 2) one.push_back(stereo[i]);
  return one;
}

// There is no bounds check: from + count must not exceed the size of v.
std::vector<float> slice(const std::vector<float>& v, std::size_t from, std::size_t count) {
  return {v.begin() + from, v.begin() + from + count};
}

std::vector<float> scaled(const std::vector<float>& v, float gain) {
  std::vector<float> out(v);
  for (float& x : out) x *= gain;
  return out;
}

// Compares with exact zero, so even a faint leftover of a voice fails. An empty vector counts as
// silent.
bool silent(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Searches from the end, so zero crossings inside the sound do not shorten it. The result is one
// past the last audible sample, or 0 when there is none.
std::size_t voicedLength(const std::vector<float>& mono) {
  for (std::size_t i = mono.size(); i > 0; --i) {
    if (std::fabs(mono[i - 1]) > 1e-6f) return i;
  }
  return 0;
}

// A zero sample keeps the last sign, so +, 0, - is one change and +, 0, + is none. A sine gives
// two changes a cycle. The count must not exceed the size of mono.
std::size_t signChanges(const std::vector<float>& mono, std::size_t count) {
  std::size_t changes = 0;
  int last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int sign = (mono[i] > 0) - (mono[i] < 0);
    if (sign != 0 && last != 0 && sign != last) ++changes;
    if (sign != 0) last = sign;
  }
  return changes;
}

class SoundPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A real sound card would pull the voices too; here the test is the only listener.
    ofSoundPlayer::closeRtAudio();
    // A voice left over from an earlier test would be mixed into this one's output, so the test
    // stops here instead.
    ASSERT_EQ(SoundMixer::instance().activeVoices(), 0u);
  }

  std::string wav(const std::string& name, const std::vector<float>& samples, int channels,
                  int rate) {
    const std::string path = dir.path() + "/" + name;
    writeWav(path, samples, channels, rate);
    return path;
  }

  // Plays the sound file at path through the mixer itself, for owner, with settings the
  // player leaves at their defaults.
  void playInMixer(const std::string& path, const SoundVoice::Settings& settings,
                   bool alone = true) {
    std::string reason;
    const std::shared_ptr<const SoundBuffer> decoded = SoundBuffer::decode(path, reason);
    EXPECT_NE(decoded, nullptr) << reason;
    SoundMixer::instance().play(owner, decoded, settings, alone);
  }

  // Loads and insists on a clean standard output.
  void load(ofSoundPlayer& player, const std::string& path) {
    CapturedStdout out;
    player.loadSound(path);
    EXPECT_EQ(out.finish(), "");
    ASSERT_TRUE(player.bLoadedOk) << path;
  }

  TempDir dir;
  const std::vector<float> sound = distinctive(500);
  // A fresh owner for each test, so isPlaying and stop on it concern only the voices this test
  // started.
  const std::uint64_t owner = SoundMixer::instance().newOwner();
};

// The output rate equals the file's, so samples can be compared exactly. The 200 frames past the
// 500 of the sound show that it ends and that its voice is dropped.
TEST_F(SoundPlayerTest, PlaysTheFileSamplesCentredOnBothChannelsThenFallsSilent) {
  ofSoundPlayer player;
  load(player, wav("mono.wav", sound, 1, 8000));
  player.play();
  EXPECT_TRUE(player.getIsPlaying());

  const auto out = pull(700, 2, 8000);
  const auto left = channelOf(out, 0);
  EXPECT_EQ(slice(left, 0, 500), sound);
  EXPECT_EQ(channelOf(out, 1), left);
  EXPECT_TRUE(silent(slice(left, 500, 200)));
  EXPECT_FALSE(player.getIsPlaying());
  EXPECT_EQ(SoundMixer::instance().activeVoices(), 0u);
}

TEST_F(SoundPlayerTest, StereoFileKeepsItsChannels) {
  std::vector<float> interleaved;
  for (float s : sound) {
    interleaved.push_back(s);
    // The right channel differs in sign and size, so swapped or blended channels show. Halving a
    // float of this size is exact, which lets the test compare for equality.
    interleaved.push_back(-0.5f * s);
  }
  ofSoundPlayer player;
  load(player, wav("stereo.wav", interleaved, 2, 8000));
  player.play();

  const auto out = pull(500, 2, 8000);
  EXPECT_EQ(channelOf(out, 0), sound);
  EXPECT_EQ(channelOf(out, 1), scaled(sound, -0.5f));
}

// Pan lowers only the side it turns away from: volume 0.5 at pan -0.5 leaves the left at 0.5 and
// brings the right to 0.5 * (1 - 0.5) = 0.25.
TEST_F(SoundPlayerTest, VolumeAndPanSetTheChannelGains) {
  struct Case {
    float volume, pan, left, right;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 0.5f, 0.5f}, {1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 0.0f, 1.0f},
      {1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, -0.5f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f},
  };
  const std::string path = wav("mono.wav", sound, 1, 8000);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan);
    SoundVoice::Settings settings;
    settings.volume = c.volume;
    settings.pan = c.pan;
    playInMixer(path, settings);
    const auto out = pull(500, 2, 8000);
    EXPECT_THAT(channelOf(out, 0),
                ::testing::Pointwise(::testing::FloatEq(), scaled(sound, c.left)));
    EXPECT_THAT(channelOf(out, 1),
                ::testing::Pointwise(::testing::FloatEq(), scaled(sound, c.right)));
  }
}

TEST_F(SoundPlayerTest, PlayWhilePlayingRestartsTheOneVoice) {
  ofSoundPlayer player;
  load(player, wav("mono.wav", sound, 1, 8000));
  player.play();
  // The samples are thrown away; the pull only moves the voice to frame 200. Without a restart the
  // next pull would begin with sound[200], not sound[0].
  pull(200, 2, 8000);
  player.play();

  EXPECT_EQ(SoundMixer::instance().activeVoices(), 1u);
  EXPECT_EQ(slice(channelOf(pull(300, 2, 8000), 0), 0, 300), slice(sound, 0, 300));
}

TEST_F(SoundPlayerTest, VoicesStartedNotAloneOverlap) {
  const std::string path = wav("mono.wav", sound, 1, 8000);
  playInMixer(path, {}, false);
  pull(200, 2, 8000);
  playInMixer(path, {}, false);

  EXPECT_EQ(SoundMixer::instance().activeVoices(), 2u);
  const auto left = channelOf(pull(300, 2, 8000), 0);
  // The first voice is 200 frames ahead and has exactly 300 left, so both sound through the whole
  // comparison.
  for (std::size_t i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(left[i], sound[200 + i] + sound[i]) << i;
}

TEST_F(SoundPlayerTest, KeepsThePitchAtAnyOutputRate) {
  struct Case {
    unsigned outputRate;
    float speed;
  };
  const Case cases[] = {{44100, 1.0f}, {48000, 1.0f}, {22050, 1.0f}, {96000, 1.0f}, {48000, 2.0f}};
  const std::string path = wav("a441.wav", sine(441.0, 44100, 44100), 1, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outputRate << " Hz at speed " << c.speed);
    SoundVoice::Settings settings;
    settings.speed = c.speed;
    playInMixer(path, settings);
    // A hundred frames more than the longest case needs, so that the end of the sound falls inside
    // the pull.
    const auto left = channelOf(pull(c.outputRate + 100, 2, c.outputRate, 512), 0);

    // One second of sound lasts 1/speed seconds at whatever rate it is played.
    const double expectedLength = c.outputRate / c.speed;
    EXPECT_NEAR(static_cast<double>(voicedLength(left)), expectedLength, 2.0);
    // Only the first half is counted, clear of the silence after the end. At 48000 Hz and speed 2
    // the sound lasts 24000 frames and the window is 12000, a quarter second; about 441 sign
    // changes there make 882 Hz.
    const auto window = static_cast<std::size_t>(expectedLength / 2);
    const double hz =
        signChanges(left, window) / 2.0 / (static_cast<double>(window) / c.outputRate);
    EXPECT_NEAR(hz, 441.0 * c.speed, 441.0 * c.speed * 0.01);
    EXPECT_FALSE(SoundMixer::instance().isPlaying(owner));
  }
}

TEST_F(SoundPlayerTest, LoopStartsOverUntilStopped) {
  SoundVoice::Settings looped;
  looped.loop = true;
  playInMixer(wav("mono.wav", sound, 1, 8000), looped);

  // Frame 500 falls inside the block covering 481 to 517, so the return to the start happens in
  // the middle of a render call.
  const auto left = channelOf(pull(650, 2, 8000), 0);
  EXPECT_EQ(slice(left, 500, 150), slice(sound, 0, 150));
  EXPECT_TRUE(SoundMixer::instance().isPlaying(owner));
  SoundMixer::instance().stop(owner);
  EXPECT_FALSE(SoundMixer::instance().isPlaying(owner));
  EXPECT_TRUE(silent(pull(100, 2, 8000)));
}

TEST_F(SoundPlayerTest, LoadingAgainStopsTheSoundPlaying) {
  const std::string path = wav("mono.wav", sound, 1, 8000);
  ofSoundPlayer player;
  load(player, path);
  player.play();
  pull(200, 2, 8000);

  load(player, path);
  EXPECT_EQ(SoundMixer::instance().activeVoices(), 0u);
  player.play();
  // A second play must replace the first: two voices together would double each sample and fail
  // the comparisons below.
  player.play();
  const auto out = pull(600, 2, 8000);
  EXPECT_EQ(slice(channelOf(out, 0), 0, 500), sound);
  EXPECT_EQ(slice(channelOf(out, 1), 0, 500), sound);
  EXPECT_FALSE(player.getIsPlaying());
}

TEST_F(SoundPlayerTest, UnloadableFilesGiveOneErrorLineAndLeaveThePlayerQuiet) {
  const std::string text = dir.path() + "/notes.wav";
  writeFile(text, "these are words, not sound\n");
  const std::string empty = dir.path() + "/empty.wav";
  writeFile(empty, "");
  // A well-formed WAV with a header but no frames, unlike the empty file, which has no header
  // either.
  const std::string noFrames = wav("no-frames.wav", {}, 1, 8000);
  const std::string good = wav("mono.wav", sound, 1, 8000);

  for (const std::string& path : {dir.path() + "/missing.wav", text, empty, noFrames, dir.path()}) {
    SCOPED_TRACE(path);
    ofSoundPlayer player;
    // A good sound is playing first, so the failed load must also silence what was there before.
    load(player, good);
    player.play();

    CapturedStdout out;
    player.loadSound(path);
    const std::string printed = out.finish();
    const std::string head = "OF_ERROR: ofSoundPlayer: Could not load sound file " + path;
    EXPECT_EQ(printed.rfind(head, 0), 0u) << printed;
    // substr throws when the start is past the end, so a printed text shorter than head is clamped
    // and gives an empty rest, which fails the check below.
    const std::string rest = printed.substr(std::min(head.size(), printed.size()));
    // After the path comes either the line end or a colon, a reason of at least one character and
    // the only newline.
    EXPECT_TRUE(rest == "\n" ||
                (rest.rfind(": ", 0) == 0 && rest.size() > 3 && rest.find('\n') == rest.size() - 1))
        << printed;
    EXPECT_FALSE(player.bLoadedOk);

    CapturedStdout playOut;
    player.play();
    EXPECT_EQ(playOut.finish(), "");
    EXPECT_FALSE(player.getIsPlaying());
    EXPECT_TRUE(silent(pull(100, 2, 8000)));
  }
}

TEST_F(SoundPlayerTest, TheRealShutterSoundPlaysForItsWholeLength) {
  if (!std::filesystem::exists(kShutter))
    GTEST_SKIP() << kShutter << " missing (sound-theme-freedesktop)";
  std::string reason;
  const auto decoded = SoundBuffer::decode(kShutter, reason);
  ASSERT_NE(decoded, nullptr) << reason;
  ofSoundPlayer player;
  load(player, kShutter);
  player.play();

  // Rounded up to whole output frames: 22051 frames at 44100 Hz are 24001.1 at 48000, so 24002.
  // The pulls stop two frames before that and then go two past it, which leaves room for rounding
  // at the end.
  const auto length = static_cast<std::size_t>(
      std::ceil(static_cast<double>(decoded->frames()) * 48000 / decoded->sampleRate()));
  const auto out = pull(length - 2, 2, 48000, 256);
  EXPECT_FALSE(silent(out));
  EXPECT_TRUE(player.getIsPlaying());
  pull(4, 2, 48000);
  EXPECT_FALSE(player.getIsPlaying());
}

TEST_F(SoundPlayerTest, PlayersSurviveTheOutputClosing) {
  const std::string path = wav("mono.wav", sound, 1, 8000);
  CapturedStdout out;
  {
    ofSoundPlayer early;
    early.loadSound(path);
    early.play();
    ofSoundPlayer::closeRtAudio();
    // The second close finds the output closed already and must be harmless, as must the play and
    // the load after it.
    ofSoundPlayer::closeRtAudio();
    early.play();
    ofSoundPlayer late;
    late.loadSound(path);
    late.play();
    EXPECT_TRUE(late.bLoadedOk);
  }
  // Read after the inner block, so anything the players' destructors print is caught too.
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(SoundMixer::instance().activeVoices(), 0u);
}

// Runs in a fresh process, so that its load is the first one and the exit is the program's own.
TEST(SoundOutput, FirstLoadOpensTheOutputOnceAndExitIsClean) {
  TempDir dir;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  // The child's standard output up to its own redirection is test framework chatter and is
  // dropped; standard error is kept to explain a failure.
  const std::string command = "MR_SOUND_CHILD_DIR='" + dir.path() + "' '" + exe +
                              "' --gtest_also_run_disabled_tests"
                              " --gtest_filter=SoundOutputChild.DISABLED_LoadsPlaysAndExits"
                              " >/dev/null 2>'" +
                              dir.path() + "/stderr.txt'";
  const int status = std::system(command.c_str());
  // A child that crashes shows up either as a signal here or, when the shell reports it, as a
  // non-zero exit code below, such as 139 for a segmentation fault.
  ASSERT_TRUE(WIFEXITED(status)) << readFile(dir.path() + "/stderr.txt");
  ASSERT_EQ(WEXITSTATUS(status), 0) << readFile(dir.path() + "/stderr.txt");

  const std::string printed = readFile(dir.path() + "/stdout.txt");
  // Whether a device exists depends on the machine, so the child's own record picks the
  // expectation. The regex must match the whole text, so a second warning from any of the three
  // loads fails.
  if (readFile(dir.path() + "/running.txt") == "1") {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_THAT(printed, ::testing::MatchesRegex(
                             "OF_WARNING: ofSoundPlayer: no audio output device \\([^\n]+\\); "
                             "sounds will be silent\n"));
  }
}

// The DISABLED_ prefix keeps it out of ordinary runs, and the missing variable skips it when
// someone runs disabled tests by hand.
TEST(SoundOutputChild, DISABLED_LoadsPlaysAndExits) {
  const char* dirEnv = std::getenv("MR_SOUND_CHILD_DIR");
  if (dirEnv == nullptr)
    GTEST_SKIP() << "only run by SoundOutput.FirstLoadOpensTheOutputOnceAndExitIsClean";
  const std::string dir = dirEnv;
  const std::string path = dir + "/click.wav";
  writeWav(path, distinctive(800), 1, 8000);

  // Everything from here to the end of the process lands in the file.
  std::fflush(stdout);
  const int fd = ::open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);

  // As in the program: a static player, and an exit handler registered after it that closes the
  // output.
  static ofSoundPlayer shutter;
  shutter.loadSound(path);
  // Exit handlers and static destructors run in reverse order of registration, so the output
  // closes while the static player still exists.
  std::atexit([] { ofSoundPlayer::closeRtAudio(); });
  ofSoundPlayer other;
  other.loadSound(path);
  other.loadSound(path);
  shutter.play();
  other.play();
  shutter.play();
  // Recorded before the exit, since the handler closes the output.
  writeFile(dir + "/running.txt", AudioOutput::instance().isRunning() ? "1" : "0");
  // Runs the handler and the static destructors but does not unwind the stack, so the local player
  // is never destroyed and the process ends just after its play.
  std::exit(0);
}

}  // namespace

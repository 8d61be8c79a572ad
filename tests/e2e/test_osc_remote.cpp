// OSC on the real program, with liblo's own oscsend and oscdump as the clients: every command
// answered with the state it left, and acting on the engine; bad messages, garbage and a
// flood refused with their log lines and nothing changed; the hosts heard on an address
// other machines reach (in a network namespace of the test's own); nothing listens without
// --osc.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kSource = "videotestsrc is-live=true";

// A UDP port on 127.0.0.1 that nothing holds now.
int freeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Starts a program found on PATH with its standard output going to outPath (when given).
pid_t spawn(const std::vector<std::string>& args, const std::string& outPath = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// oscsend to 127.0.0.1:port with the address, the types and the values; its exit status.
int oscsend(int port, const std::vector<std::string>& message) {
  std::vector<std::string> args = {"oscsend", "127.0.0.1", std::to_string(port)};
  args.insert(args.end(), message.begin(), message.end());
  const pid_t pid = spawn(args);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One datagram of raw bytes to 127.0.0.1:port.
void sendRaw(int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// A string as OSC pads it: its bytes, a NUL, and NULs up to a multiple of four.
std::string padded(const std::string& text) {
  std::string out = text;
  out.append(4 - text.size() % 4, '\0');
  return out;
}

// oscdump listening on a port of its own: what it printed, one message a line.
class OscDump {
public:
  explicit OscDump(const std::string& folder) : port(freeUdpPort()), path(folder + "/oscdump.txt") {
    pid = spawn({"oscdump", "-L", std::to_string(port)}, path);
  }
  ~OscDump() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::string text() const { return readFile(path); }
  // How many lines hold needle.
  size_t count(const std::string& needle) const { return countOf(text(), needle); }
  // The type and value of the last message at address ("i 1"), empty when none came.
  std::string last(const std::string& address) const {
    const std::string all = text();
    const size_t at = all.rfind(" " + address + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + address.size() + 2;
    return all.substr(start, all.find('\n', start) - start);
  }
  bool waitFor(const std::string& needle, size_t times = 1) const {
    return waitUntil([&] { return count(needle) >= times; }, 20);
  }

  const int port;

private:
  std::string path;
  pid_t pid = -1;
};

// A state answer holds this message once.
const std::string kStateMark = "/rowdrift/status/travelling ";

// The program with --osc on a free loopback port, its answers going to an oscdump.
struct OscProgram {
  explicit OscProgram(const std::vector<std::string>& extra = {})
      : port(freeUdpPort()),
        dump(dir.path()),
        run(dir.path(), arguments(port, extra), {"XDG_CONFIG_HOME=" + dir.path() + "/config"}) {}

  static std::vector<std::string> arguments(int port, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--source", kSource, "--osc", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Waits until the program listens and answers go to the dump (oscdump may still be
  // starting: asked again until it has heard the answer).
  bool ready() {
    if (!run.waitForOutput("OSC commands taken on udp 127.0.0.1:" + std::to_string(port) +
                           " from this machine\n"))
      return false;
    const std::string answer = "/rowdrift/reply-port i " + std::to_string(dump.port);
    for (int attempt = 0; attempt < 20; ++attempt) {
      oscsend(port, {"/rowdrift/reply-port", "i", std::to_string(dump.port)});
      if (waitUntil([&] { return dump.count(answer) > 0; }, 1)) return true;
    }
    return false;
  }

  // Sends message and waits for the state answer after it; false when none came.
  bool command(const std::vector<std::string>& message) {
    const size_t before = dump.count(kStateMark);
    oscsend(port, message);
    return dump.waitFor(kStateMark, before + 1);
  }

  TempDir dir;
  int port;
  OscDump dump;
  ProgramRun run;
};

}  // namespace

TEST(OscRemote, EachCommandAnswersWithTheStateItLeftAndActsOnTheEngine) {
  OscProgram program;
  ASSERT_TRUE(program.ready()) << program.run.output();
  const struct {
    std::vector<std::string> message;
    std::string address, value;
  } cases[] = {
      {{"/rowdrift/status"}, "/rowdrift/status/frame/width", "i 640"},
      {{"/rowdrift/auto-save", "i", "1"}, "/rowdrift/status/auto-save", "i 1"},
      {{"/rowdrift/preview", "T"}, "/rowdrift/status/preview", "i 1"},
      // A control surface's toggle sends floats.
      {{"/rowdrift/travelling", "f", "1.0"}, "/rowdrift/status/travelling", "i 1"},
      {{"/rowdrift/travelling", "i", "0"}, "/rowdrift/status/travelling", "i 0"},
      {{"/rowdrift/scan-line", "i", "100"}, "/rowdrift/status/slit/scan-line", "i 100"},
      {{"/rowdrift/slit-width", "i", "4"}, "/rowdrift/status/slit/width", "i 4"},
      {{"/rowdrift/slit-direction", "s", "column"}, "/rowdrift/status/strip/width", "i 700"},
      {{"/rowdrift/slit-direction", "s", "row"}, "/rowdrift/status/slit/direction", "s \"row\""},
      {{"/rowdrift/record", "i", "1"}, "/rowdrift/status/recording/on", "i 1"},
      {{"/rowdrift/status"}, "/rowdrift/status/preview", "i 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message[0]);
    ASSERT_TRUE(program.command(c.message)) << program.run.output();
    EXPECT_EQ(program.dump.last(c.address), c.value) << program.dump.text();
  }
  const std::string recording = program.dump.last("/rowdrift/status/recording/file");
  ASSERT_TRUE(program.command({"/rowdrift/record", "i", "0"}));
  EXPECT_EQ(program.dump.last("/rowdrift/status/recording/on"), "i 0");
  // The long strip the recording named is finished into the data folder.
  ASSERT_GT(recording.size(), 4u);
  const std::string longStrip = recording.substr(3, recording.size() - 4);
  EXPECT_TRUE(waitUntil([&] { return fs::exists(program.dir.path() + "/data/" + longStrip); }, 20))
      << recording << "\n"
      << program.run.output();

  // The snapshot is answered once written, with the name of a file that is there whole.
  oscsend(program.port, {"/rowdrift/snapshot"});
  ASSERT_TRUE(program.dump.waitFor("/rowdrift/snapshot s \"snapshot_")) << program.run.output();
  const std::string answer = program.dump.last("/rowdrift/snapshot");
  const std::string name = answer.substr(3, answer.size() - 4);
  const DecodedPng png = readPng(program.dir.path() + "/data/" + name);
  EXPECT_TRUE(png.ok) << name;
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 700);
  ASSERT_TRUE(program.command({"/rowdrift/status"}));
  EXPECT_EQ(program.dump.last("/rowdrift/status/last-snapshot/file"), answer);

  EXPECT_EQ(program.run.output().find("OF_ERROR: osc"), std::string::npos) << program.run.output();
  ASSERT_TRUE(program.run.sendSignal(SIGTERM));
  EXPECT_EQ(program.run.waitForExit(), 0);
}

TEST(OscRemote, ABadMessageIsRefusedWithOneLineAndAnAnswerAndChangesNothing) {
  OscProgram program;
  ASSERT_TRUE(program.ready()) << program.run.output();
  const std::string kNotOsc = ": not an OSC message (liblo error ";
  const struct {
    std::vector<std::string> message;  // through oscsend
    std::string raw;                   // or these bytes, when no message
    std::string line;                  // after "OF_ERROR: osc: 127.0.0.1:<port>: "
    std::string answer;                // the error answered, empty when none
  } cases[] = {
      {{"/rowdrift/dance"}, "", "/rowdrift/dance ,: no such address", "no such address"},
      {{"/other/snapshot"}, "", "/other/snapshot ,: no such address", "no such address"},
      {{"/rowdrift/auto-save", "s", "on"},
       "",
       "/rowdrift/auto-save ,s \"on\": takes i 0 or 1",
       "takes i 0 or 1 (or T, F)"},
      {{"/rowdrift/auto-save", "i", "2"}, "", "/rowdrift/auto-save ,i 2: takes i 0 or 1", ""},
      {{"/rowdrift/preview"}, "", "/rowdrift/preview ,: takes i 0 or 1", ""},
      {{"/rowdrift/slit-width", "f", "4.0"},
       "",
       "/rowdrift/slit-width ,f 4.000000: takes one "
       "argument i",
       ""},
      {{"/rowdrift/slit-width", "i", "65"},
       "",
       "/rowdrift/slit-width ,i 65: \"width\" must be "
       "1 to 64",
       ""},
      {{"/rowdrift/scan-line", "i", "480"},
       "",
       "/rowdrift/scan-line ,i 480: \"line\" must be a "
       "row of the frame, 0 to 479",
       ""},
      {{"/rowdrift/scan-line", "i", "-1"}, "", "/rowdrift/scan-line ,i -1: \"line\" must be", ""},
      {{"/rowdrift/slit-direction", "s", "diagonal"},
       "",
       "/rowdrift/slit-direction ,s "
       "\"diagonal\": \"direction\" must be \"row\" or \"column\"",
       ""},
      {{"/rowdrift/slit-direction", "i", "1"},
       "",
       "/rowdrift/slit-direction ,i 1: takes one "
       "argument s, row or column",
       ""},
      {{"/rowdrift/snapshot", "i", "1"}, "", "/rowdrift/snapshot ,i 1: takes no arguments", ""},
      {{"/rowdrift/reply-port", "i", "70000"},
       "",
       "/rowdrift/reply-port ,i 70000: takes a port "
       "from 0 to 65535",
       ""},
      // What reaches the log of an address is printable, whatever the sender put in it.
      {{},
       padded("/rowdrift/\x1b[2J\n") + padded(","),
       "/rowdrift/\\x1b[2J\\x0a ,: no such "
       "address",
       ""},
      {{}, "hello", "a datagram of 5 bytes" + kNotOsc, ""},
      {{}, std::string(), "a datagram of 0 bytes" + kNotOsc, ""},
      {{}, padded("/rowdrift/slit-width") + padded(",i"), "a datagram of 28 bytes" + kNotOsc, ""},
      {{},
       padded("#bundle") + std::string(8, '\0'),
       "a datagram of 16 bytes: an OSC bundle; send "
       "its messages one by one",
       ""},
      {{}, std::string(2000, '/'), "a datagram of 2000 bytes: longer than 1024", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t before = countOf(program.run.output(), c.line);
    const size_t answersBefore = program.dump.count("/rowdrift/error ");
    if (c.message.empty()) {
      sendRaw(program.port, c.raw);
    } else {
      ASSERT_EQ(oscsend(program.port, c.message), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return countOf(program.run.output(), c.line) > before; }, 20))
        << program.run.output();
    const std::vector<std::string> lines = linesStartingWith(program.run.output(), "OF_ERROR: osc");
    EXPECT_EQ(lines.back().rfind("OF_ERROR: osc: 127.0.0.1:", 0), 0u) << lines.back();
    if (!c.message.empty()) {
      // Refused messages are answered; refused datagrams are not (nothing says who can read).
      ASSERT_TRUE(program.dump.waitFor("/rowdrift/error ", answersBefore + 1));
      EXPECT_NE(program.dump.last("/rowdrift/error").find(c.answer), std::string::npos)
          << program.dump.text();
    }
  }
  ASSERT_TRUE(program.command({"/rowdrift/status"})) << program.run.output();
  for (const auto& [address, value] :
       std::vector<std::pair<std::string, std::string>>{{"auto-save", "i 0"},
                                                        {"preview", "i 0"},
                                                        {"slit/width", "i 1"},
                                                        {"slit/direction", "s \"row\""},
                                                        {"slit/scan-line", "i 240"},
                                                        {"recording/on", "i 0"}})
    EXPECT_EQ(program.dump.last("/rowdrift/status/" + address), value) << address;
  EXPECT_TRUE(fs::is_empty(program.dir.path() + "/data"));
  EXPECT_TRUE(program.run.running());
}

// A burst far over the commands a second: the rest refused, the log not flooded, the strip
// still growing, and the program answering again once the burst is over.
TEST(OscRemote, AFloodOverTheRateIsRefusedAndTheProgramAnswersAfterwards) {
  OscProgram program;
  ASSERT_TRUE(program.ready()) << program.run.output();
  ASSERT_TRUE(program.command({"/rowdrift/status"}));
  const std::string lineBefore = program.dump.last("/rowdrift/status/strip/line");
  const size_t answersBefore = program.dump.count(kStateMark);
  const std::string status = padded("/rowdrift/status") + padded(",");
  const int kFlood = 2000;
  for (int i = 0; i < kFlood; ++i) sendRaw(program.port, status);
  ASSERT_TRUE(program.run.waitForOutput("more commands a second than the remote control takes"))
      << program.run.output();
  ASSERT_TRUE(program.run.waitForOutput("more messages refused, not said one by one"))
      << program.run.output();
  // Answered again once the sender's bucket has filled: asked until it is.
  ASSERT_TRUE(waitUntil(
      [&] {
        const size_t before = program.dump.count(kStateMark);
        sendRaw(program.port, status);
        return waitUntil([&] { return program.dump.count(kStateMark) > before; }, 0.5);
      },
      20));
  const size_t answered = program.dump.count(kStateMark) - answersBefore;
  EXPECT_LT(answered, static_cast<size_t>(kFlood / 4));
  EXPECT_LT(linesStartingWith(program.run.output(), "OF_ERROR: osc").size(),
            static_cast<size_t>(kFlood / 10));
  EXPECT_NE(program.dump.last("/rowdrift/status/strip/line"), lineBefore);
  EXPECT_TRUE(program.run.running());
}

// Without --osc the program holds no UDP socket at all; with it, one, where it was asked.
TEST(OscRemote, NothingListensWithoutTheOption) {
  const auto udpSockets = [](pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    const std::string table = readFile("/proc/" + std::to_string(pid) + "/net/udp") +
                              readFile("/proc/" + std::to_string(pid) + "/net/udp6");
    for (const std::string& inode : inodes)
      if (table.find(" " + inode + " ") != std::string::npos) found.push_back(inode);
    return std::make_pair(found, table);
  };
  TempDir dir;
  {
    ProgramRun run(dir.path(), {"--source", kSource},
                   {"XDG_CONFIG_HOME=" + dir.path() + "/config"});
    ASSERT_FALSE(run.waitForWindow().empty()) << run.output();
    EXPECT_TRUE(udpSockets(run.processId()).first.empty());
    EXPECT_EQ(run.output().find("OSC"), std::string::npos);
  }
  OscProgram program;
  ASSERT_TRUE(program.ready()) << program.run.output();
  const auto [found, table] = udpSockets(program.run.processId());
  ASSERT_EQ(found.size(), 1u) << table;
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", program.port);
  EXPECT_NE(table.find(local), std::string::npos) << table;
}

namespace {

// The program in a network namespace of its own, whose loopback carries three more
// addresses: 10.200.0.1, .2 and .3.
const std::vector<std::string> kNamespaceLauncher = {
    "unshare", "-rn", "sh", "-c",
    "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && ip addr add 10.200.0.1/24 dev lo && "
    "ip addr add 10.200.0.2/24 dev lo && ip addr add 10.200.0.3/24 dev lo && "
    "exec \"$0\" \"$@\""};

// From a child in pid's namespaces, a status query to address:port from refused, then one
// from allowed: "a" when allowed's was answered, and "r" after it when refused's was too
// (answers come in the order asked: once allowed's has come, the other's would have been
// there before it). Empty when the namespaces could not be joined.
std::string askFrom(pid_t pid, const char* address, int port, const char* refused,
                    const char* allowed) {
  int answers[2];
  if (pipe(answers) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    const std::string ns = "/proc/" + std::to_string(pid) + "/ns/";
    const int user = open((ns + "user").c_str(), O_RDONLY);
    const int net = open((ns + "net").c_str(), O_RDONLY);
    if (setns(user, CLONE_NEWUSER) != 0 || setns(net, CLONE_NEWNET) != 0) _exit(2);
    const std::string status = padded("/rowdrift/status") + padded(",");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    int sockets[2];
    const char* const hosts[2] = {refused, allowed};
    for (int i = 0; i < 2; ++i) {
      sockets[i] = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, hosts[i], &from.sin_addr);
      if (bind(sockets[i], reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) _exit(3);
      sendto(sockets[i], status.data(), status.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
    }
    pollfd answered = {sockets[1], POLLIN, 0};
    char buffer[2048];
    std::string heard;
    if (poll(&answered, 1, 20000) == 1 && recv(sockets[1], buffer, sizeof buffer, 0) > 0)
      heard += "a";
    if (recv(sockets[0], buffer, sizeof buffer, MSG_DONTWAIT) > 0) heard += "r";
    (void)!write(answers[1], heard.data(), heard.size());
    _exit(0);
  }
  close(answers[1]);
  int childStatus = -1;
  waitpid(child, &childStatus, 0);
  char heard[8] = {};
  (void)!read(answers[0], heard, sizeof heard - 1);
  close(answers[0]);
  return WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 ? heard : "";
}

}  // namespace

// On an address other machines reach, only the hosts of --osc-allow are heard; on loopback,
// only this machine's loopback, even from another address of its own. In a network
// namespace of the test's own: the machine's own addresses are never used.
TEST(OscRemote, OnlyTheAllowedHostsAreHeardAndOnLoopbackOnlyLoopback) {
  if (std::system("unshare -rn true 2>/dev/null") != 0)
    GTEST_SKIP() << "no network namespace can be made here (unshare -rn)";
  const struct {
    std::string address;
    std::vector<std::string> allow;
    std::string from;
    const char *refused, *allowed;
  } cases[] = {
      {"10.200.0.1",
       {"--osc-allow", "10.200.0.2,10.200.0.9"},
       "10.200.0.2, 10.200.0.9",
       "10.200.0.3",
       "10.200.0.2"},
      {"127.0.0.1", {}, "this machine", "10.200.0.3", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TempDir dir;
    const int port = freeUdpPort();
    const std::string endpoint = c.address + ":" + std::to_string(port);
    std::vector<std::string> args = {"--source", kSource, "--osc", endpoint};
    args.insert(args.end(), c.allow.begin(), c.allow.end());
    ProgramRun run(dir.path(), args, {"XDG_CONFIG_HOME=" + dir.path() + "/config"}, true,
                   kNamespaceLauncher);
    ASSERT_TRUE(run.waitForOutput("OSC commands taken on udp " + endpoint + " from " + c.from))
        << run.output();
    EXPECT_EQ(askFrom(run.processId(), c.address.c_str(), port, c.refused, c.allowed), "a");
    const std::string refusal = "OF_ERROR: osc: " + std::string(c.refused) + ":";
    EXPECT_TRUE(run.waitForOutput(refusal)) << run.output();
    const std::vector<std::string> lines = linesStartingWith(run.output(), "OF_ERROR: osc");
    ASSERT_EQ(lines.size(), 1u) << run.output();
    EXPECT_NE(lines[0].find(": a datagram: not a host commands are taken from"), std::string::npos)
        << lines[0];
  }
}

TEST(OscRemote, ABadOscOptionIsRefusedWithStatusTwoBeforeAnythingOpens) {
  const std::string kTakes =
      "--osc takes [ADDRESS:]PORT, an IPv4 address and a port from 1 to 65535, not ";
  TempDir dir;
  ProgramRun::prepare(dir.path());
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--osc"}, "--osc needs a value"},
      {{"--osc", "0"}, kTakes + "'0'"},
      {{"--osc=65536"}, kTakes + "'65536'"},
      {{"--osc", "seven"}, kTakes + "'seven'"},
      {{"--osc", "127.0.0.1:"}, kTakes + "'127.0.0.1:'"},
      // Names are not looked up.
      {{"--osc", "localhost:9000"}, kTakes + "'localhost:9000'"},
      {{"--osc", "10.1.2:9000"}, kTakes + "'10.1.2:9000'"},
      {{"--osc", "0.0.0.0:9000"},
       "--osc 0.0.0.0:9000 is reached from other machines: name the hosts to take commands "
       "from with --osc-allow HOST[,HOST...]"},
      {{"--osc-allow", "10.0.0.2"}, "--osc-allow needs --osc"},
      {{"--osc", "9000", "--osc-allow", "10.0.0.2"},
       "--osc-allow is for an --osc address other machines reach; on 127.0.0.1 only this "
       "machine is heard"},
      {{"--osc", "0.0.0.0:9000", "--osc-allow", "10.0.0.2,mixer.local"},
       "--osc-allow takes IPv4 addresses separated by commas, not '10.0.0.2,mixer.local'"},
      {{"--osc", "0.0.0.0:9000", "--osc-allow="}, "--osc-allow needs a non-empty value"},
      {{"--render", "in.mp4", "--output", "out.png", "--osc", "9000"},
       "--osc cannot be used with --render"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string errPath = dir.path() + "/stderr";
    const std::string command = "cd '" + dir.path() + "' && ./marbel-rowdrift";
    std::string line = command;
    for (const std::string& a : c.args) line += " '" + a + "'";
    const int status = std::system((line + " >/dev/null 2>'" + errPath + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(readFile(errPath), "marbel-rowdrift: " + c.message +
                                     "\nTry 'marbel-rowdrift --help' for more information.\n");
  }
}

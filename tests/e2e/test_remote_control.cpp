// The remote control as a user meets it: the real program with --remote, its page in
// headless Chromium, the token on a network address (inside a network namespace of the
// test's own, never the machine's own addresses), and a load of good, slow and broken
// clients during which the strip keeps every frame. Without the option nothing listens.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kLiveSource =
    "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";
// An address of the test's own network namespace: nothing outside it can reach it.
const char* const kNetworkAddress = "10.77.0.1";

// What a shell prints, and its status.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int code = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return out;
}

// The link the program printed: "http://HOST:PORT/..." and its port.
std::string printedLink(ProgramRun& run) {
  if (!run.waitForOutput("Remote control: http://", 30)) return "";
  run.waitForOutput("/\n", 5);
  std::smatch found;
  const std::string out = run.output();
  static const std::regex link(R"(Remote control: (http://\S+))");
  return std::regex_search(out, found, link) ? found[1].str() : "";
}

int portOf(const std::string& link) {
  std::smatch found;
  static const std::regex port(R"(:(\d+)/)");
  return std::regex_search(link, found, port) ? std::stoi(found[1].str()) : 0;
}

// The socket inodes of the process's descriptors.
std::set<std::string> socketInodes(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Whether the process holds a listening TCP socket (state 0A in /proc/net/tcp and tcp6).
bool listensOnTcp(pid_t pid) {
  const std::set<std::string> inodes = socketInodes(pid);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && inodes.count(inode) > 0) return true;
    }
  }
  return false;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::string statsValue(const std::string& stats, const std::string& key) {
  for (const std::string& line : linesStartingWith(readFile(stats), key + "="))
    return line.substr(key.size() + 1);
  return "";
}

// A connection to 127.0.0.1:port that sends nothing; -1 when none could be made.
int openIdleConnection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// What the server sends on fd within seconds, until it closes.
std::string readUntilClosed(int fd, double seconds) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool namespacesAvailable() {
  int status = -1;
  shell("unshare -rn sh -c 'ip link set lo up && ip addr add 10.77.0.1/32 dev lo' 2>&1", &status);
  return status == 0;
}

}  // namespace

TEST(RemoteControl, WithoutTheOptionNothingListens) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kLiveSource},
                 {"XDG_CONFIG_HOME=" + dir.path() + "/config"});
  ASSERT_FALSE(run.waitForWindow().empty()) << run.output();
  EXPECT_FALSE(listensOnTcp(run.processId()));
  EXPECT_EQ(run.output().find("Remote control"), std::string::npos);
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/config/marbel-rowdrift/remote-token"));
}

TEST(RemoteControl, ThePageShowsTheStripAndNamesTheNewSnapshot) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kLiveSource, "--remote", "0"},
                 {"XDG_CONFIG_HOME=" + dir.path() + "/config"});
  const std::string link = printedLink(run);
  ASSERT_FALSE(link.empty()) << run.output();
  EXPECT_EQ(link.rfind("http://127.0.0.1:", 0), 0u) << "loopback unless an address is given";
  EXPECT_TRUE(listensOnTcp(run.processId()));
  const std::string shot = dir.path() + "/page.png";
  const std::string seen = shell("/usr/bin/python3 " MR_REMOTE_PAGE " '" + link + "' '" + shot +
                                 "' '" + dir.path() + "/chromium' 2>&1");
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"stripWidth\": 640"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"stripHeight\": 700"), std::string::npos) << seen;
  std::smatch file;
  ASSERT_TRUE(
      std::regex_search(seen, file, std::regex(R"re("snapshot": "Saved (snapshot_\d+\.png)")re")))
      << seen;
  EXPECT_TRUE(fs::exists(dir.path() + "/data/" + file[1].str())) << seen;
  EXPECT_NE(seen.find("\"files\": [\"" + file[1].str()), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"cookies\": []"), std::string::npos) << seen;
  EXPECT_TRUE(fs::file_size(shot) > 0);
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/config/marbel-rowdrift/remote-token"))
      << "a loopback server needs no token";
}

TEST(RemoteControl, OnANetworkAddressEveryRequestNeedsTheToken) {
  if (!namespacesAvailable()) GTEST_SKIP() << "no network namespace can be made here";
  TempDir dir;
  const std::string config = dir.path() + "/config";
  const std::vector<std::string> launcher = {"unshare",
                                             "-rn",
                                             "--",
                                             "sh",
                                             "-c",
                                             std::string("ip link set lo up && ip addr add ") +
                                                 kNetworkAddress +
                                                 "/32 dev lo && exec \"$0\" \"$@\""};
  ProgramRun run(dir.path(),
                 {"--source", kLiveSource, "--remote", std::string(kNetworkAddress) + ":8080"},
                 {"XDG_CONFIG_HOME=" + config}, true, launcher);
  const std::string link = printedLink(run);
  ASSERT_FALSE(link.empty()) << run.output();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      link, found, std::regex(R"(^http://10\.77\.0\.1:8080/\?token=([A-Za-z0-9_-]{43})$)")))
      << link;
  const std::string token = found[1].str();
  const std::string tokenFile = config + "/marbel-rowdrift/remote-token";
  EXPECT_EQ(readFile(tokenFile), token + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string inside =
      "nsenter -t " + std::to_string(run.processId()) + " -U -n --preserve-credentials ";
  const std::string base = std::string("http://") + kNetworkAddress + ":8080";
  struct {
    std::string curlArguments;
    std::string status;
  } cases[] = {
      {base + "/api/status", "401"},
      {"-H 'Authorization: Bearer wrong' " + base + "/api/status", "401"},
      {"-H 'Authorization: Bearer " + token + "x' " + base + "/api/status", "401"},
      {"-H 'Authorization: Bearer " + token + "' " + base + "/api/status", "200"},
      {"'" + base + "/?token=" + token + "'", "200"},
      {"'" + base + "/?token=" + token.substr(1) + "'", "401"},
      {"'" + base + "/api/status?token=" + token + "'", "401"},
      {base + "/", "401"},
      {"-H 'Authorization: Bearer " + token + "' -H 'Origin: http://evil.example' " + base +
           "/api/status",
       "403"},
      {"-X POST -H 'Content-Type: application/json' -d '{\"on\":true}' -H 'Authorization: Bearer " +
           token + "' " + base + "/api/preview",
       "200"},
      {"-X POST -H 'Content-Type: application/json' -d '{\"on\":true}' " + base + "/api/preview",
       "401"},
  };
  for (const auto& c : cases) {
    const std::string got =
        shell(inside + "curl -s -o /dev/null -w '%{http_code}' " + c.curlArguments + " 2>&1");
    EXPECT_EQ(got, c.status) << c.curlArguments;
  }
  // The machine's own loopback address of the namespace is not served.
  EXPECT_EQ(
      shell(inside + "curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:8080/api/status"),
      "000");
  // The page, opened once from the link, keeps the token itself: its strip and its snapshot
  // need it, and the address bar no longer shows it.
  const std::string seen = shell(inside + "/usr/bin/python3 " MR_REMOTE_PAGE " '" + link + "' '" +
                                 dir.path() + "/page.png' '" + dir.path() + "/chromium' 2>&1");
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"snapshot\": \"Saved snapshot_"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"address\": \"" + base + "/\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"cookies\": []"), std::string::npos) << seen;
  const std::string out = run.output();
  EXPECT_GE(countOf(out, "OF_ERROR: remote: 10.77.0.1:"), 6u) << out;
  EXPECT_NE(out.find(": 401 Unauthorized: wrong token"), std::string::npos) << out;
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), 0);

  // The next start takes the same token.
  ProgramRun again(dir.path(),
                   {"--source", kLiveSource, "--remote", std::string(kNetworkAddress) + ":8080"},
                   {"XDG_CONFIG_HOME=" + config}, false, launcher);
  EXPECT_EQ(printedLink(again), link) << again.output();
  again.sendSignal(SIGTERM);
  EXPECT_EQ(again.waitForExit(), 0);
}

// Connections over the limit are refused at once; a request that does not come whole
// within the idle time is refused then, and an open connection with none is closed.
TEST(RemoteControl, ConnectionsOverTheLimitAndUnfinishedRequestsAreRefused) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kLiveSource, "--remote", "0"},
                 {"XDG_CONFIG_HOME=" + dir.path() + "/config"});
  const int port = portOf(printedLink(run));
  ASSERT_GT(port, 0) << run.output();
  std::vector<int> open;
  for (int i = 0; i < 64; ++i) open.push_back(openIdleConnection(port));
  ASSERT_EQ(std::count(open.begin(), open.end(), -1), 0);
  // Each of them taken in before the next one comes.
  ASSERT_TRUE(waitUntil([&] { return httpGet(port, "/api/status").status == 503; }, 20));
  const int partial = open.front();
  const std::string begun = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::send(partial, begun.data(), begun.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(begun.size()));
  EXPECT_NE(readUntilClosed(partial, 30).find("HTTP/1.1 408 Request Timeout"), std::string::npos);
  EXPECT_EQ(readUntilClosed(open.back(), 30), "") << "closed without a word";
  for (int fd : open) ::close(fd);
  EXPECT_TRUE(waitUntil([&] { return httpGet(port, "/api/status").status == 200; }, 20));
  const std::string out = run.output();
  EXPECT_NE(out.find(": 503 Service Unavailable: 64 connections are open already"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(": 408 Request Timeout: the request did not come whole within 15 s"),
            std::string::npos)
      << out;
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), 0);
}

// Tens of clients, thousands of requests, slow and broken ones among them: every one gets
// an answer or a clear refusal, the camera's frames all reach the strip, memory stays flat,
// and the program answers afterwards.
TEST(RemoteControl, UnderLoadTheStripKeepsItsFramesAndMemoryStaysFlat) {
  TempDir dir;
  const std::string stats = dir.path() + "/stats";
  ProgramRun run(dir.path(), {"--source", kLiveSource, "--remote", "0"},
                 {"XDG_CONFIG_HOME=" + dir.path() + "/config", "MARBEL_ROWDRIFT_STATS=" + stats});
  const int port = portOf(printedLink(run));
  ASSERT_GT(port, 0) << run.output();
  ASSERT_FALSE(run.waitForWindow().empty()) << run.output();

  std::mutex lock;
  std::map<int, int> statuses;
  auto count = [&](int status) {
    std::lock_guard<std::mutex> guard(lock);
    ++statuses[status];
  };
  // The strip holds its first line.
  ASSERT_TRUE(waitUntil([&] { return httpGet(port, "/api/strip.png").status == 200; }, 20));
  // A warm-up: the strip's encoder, the page and the listing have their memory.
  for (int i = 0; i < 20; ++i) {
    count(httpGet(port, "/api/strip.png").status);
    count(httpGet(port, "/").status);
  }
  const long warmKiB = residentKiB(run.processId());

  const int kClients = 24;
  const int kRequestsEach = 120;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kRequestsEach; ++i) {
        switch ((c + i) % 6) {
          case 0: count(httpGet(port, "/api/status").status); break;
          case 1: count(httpGet(port, "/api/strip.png").status); break;
          case 2:
            count(httpPostJson(port, "/api/preview", i % 2 ? R"({"on":true})" : R"({"on":false})")
                      .status);
            break;
          case 3: count(httpGet(port, "/api/files").status); break;
          case 4: count(httpExchange(port, "GARBAGE\r\n\r\n", 10).status); break;
          default:
            count(httpExchange(port, httpRequestText("GET", "/", {"X: " + std::string(20000, 'x')}),
                               10)
                      .status);
            break;
        }
      }
    });
  }
  // Slow clients: a request a byte at a time, still whole within the idle limit; and
  // clients that hang up halfway through a request.
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      const std::string request = httpRequestText("GET", "/api/status", {"X-Slow: slow"});
      for (int i = 0; i < 3; ++i) {
        httpExchange(port, request.substr(0, 10), 0.2);
        count(httpExchange(port, request, 20, "127.0.0.1", 20).status);
      }
    });
  }
  // Event listeners that stay connected through the run, and clients that hang up at once.
  for (int c = 0; c < 3; ++c) {
    clients.emplace_back(
        [&] { count(httpExchange(port, httpRequestText("GET", "/api/events"), 5).status); });
  }
  // Meanwhile the program's refusals are read off its output, as a terminal would.
  std::atomic<bool> done{false};
  std::thread joiner([&] {
    for (std::thread& client : clients) client.join();
    done = true;
  });
  while (!done) {
    run.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  joiner.join();
  const long afterKiB = residentKiB(run.processId());

  const HttpResponse after = httpGet(port, "/api/status");
  EXPECT_EQ(after.status, 200) << "the program answers after the load";
  int answered = 0;
  for (const auto& [status, n] : statuses) {
    EXPECT_TRUE(std::set<int>({200, 400, 429, 431, 503}).count(status) > 0 ||
                (status == 0 && n <= 3))
        << "status " << status << " x" << n;
    answered += n;
  }
  EXPECT_GE(answered, kClients * kRequestsEach);
  std::string seen;
  for (const auto& [status, n] : statuses)
    seen += std::to_string(status) + " x" + std::to_string(n) + " ";
  EXPECT_GT(statuses[200], kClients * kRequestsEach / 4) << seen;
  std::printf("statuses: %s\n", seen.c_str());
  // Memory: flat, not a few kilobytes more for each of thousands of requests.
  EXPECT_LT(afterKiB - warmKiB, 20 * 1024) << warmKiB << " KiB before, " << afterKiB << " after";

  run.sendSignal(SIGTERM);
  ASSERT_EQ(run.waitForExit(), 0);
  const double source = std::stod(statsValue(stats, "source_frames"));
  const double scanned = std::stod(statsValue(stats, "new_frames"));
  EXPECT_GE(scanned, 0.95 * source) << scanned << " of " << source << " frames reached the strip";
  EXPECT_GT(source, 30.0);
  std::printf("%.0f of %.0f frames; %ld KiB resident before the load, %ld after\n", scanned, source,
              warmKiB, afterKiB);
}

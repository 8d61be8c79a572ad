/*
 * Sends one HTTP request over a new TCP connection and reads one response. httpGet and
 * httpPostJson build the text with httpRequestText and pass it to httpExchange, which also takes
 * malformed text as it stands. The read loop collects bytes until the announced length has come,
 * the peer closes or the time is up; only then are status, head and body split out. A status of 0
 * tells the caller that no usable response came.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace {

// tolower is undefined for negative values, so each character passes through unsigned char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Closes its descriptor on every return path. It cannot be copied, as two owners would close the
// same number twice.
class Socket {
public:
  explicit Socket(int fd) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
  // The leading line break makes the name match only at the start of a line, so asking for Length
  // does not find Content-Length.
  const std::string wanted = "\r\n" + lower(name) + ":";
  const std::string lowered = lower(head);
  const size_t at = lowered.find(wanted);
  if (at == std::string::npos) return "";
  const size_t start = head.find_first_not_of(' ', at + wanted.size());
  const size_t end = head.find("\r\n", start);
  return head.substr(start, end - start);
}

std::string httpRequestText(const std::string& method, const std::string& path,
                            const std::vector<std::string>& headers, const std::string& body,
                            const std::string& host) {
  std::string text = method + " " + path + " HTTP/1.1\r\n";
  if (!host.empty()) text += "Host: " + host + "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  // A POST without a body still announces a length of 0, so the server need not wait for one.
  if (!body.empty() || method == "POST")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

HttpResponse httpExchange(int port, const std::string& request, double seconds,
                          const std::string& address) {
  HttpResponse response;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return response;
  std::string text = request;
  // The Host a browser sends, unless the request names its own.
  if (lower(text).find("\r\nhost:") == std::string::npos) {
    // The Host line goes right after the request line. Text without any line break is sent
    // unchanged.
    const size_t lineEnd = text.find("\r\n");
    if (lineEnd != std::string::npos)
      text.insert(lineEnd + 2, "Host: " + address + ":" + std::to_string(port) + "\r\n");
  }
  for (size_t sent = 0; sent < text.size();) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test process. After an error the
    // reading still starts, since the server may have answered before closing.
    const ssize_t n = ::send(socket.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string got;
  // The total size of the response once its length is known. Without a Content-Length it stays
  // npos and reading goes on until the peer closes or time runs out.
  size_t wanted = std::string::npos;
  for (;;) {
    const size_t headEnd = got.find("\r\n\r\n");
    if (headEnd != std::string::npos && wanted == std::string::npos) {
      // The head keeps its last line break, which header() needs to find the end of the last
      // value.
      response.head = got.substr(0, headEnd + 2);
      const std::string length = response.header("Content-Length");
      // The 4 is the blank line's bytes: a head ending at 40 with a length of 12 makes 56 bytes in
      // all.
      if (!length.empty()) wanted = headEnd + 4 + std::strtoul(length.c_str(), nullptr, 10);
    }
    if (wanted != std::string::npos && got.size() >= wanted) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{socket.fd, POLLIN, 0};
    // Waits no longer than the time left, so a server that trickles bytes cannot stretch the
    // limit.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  const size_t headEnd = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return response;
  // The status follows "HTTP/1.1 ", which is 9 characters long.
  response.status = std::atoi(got.c_str() + 9);
  response.head = got.substr(0, headEnd + 2);
  // Bytes beyond the announced length are dropped. A body cut off by the time limit is returned as
  // far as it came, with its status.
  response.body = got.substr(headEnd + 4, wanted == std::string::npos ? std::string::npos
                                                                        : wanted - headEnd - 4);
  return response;
}

HttpResponse httpGet(int port, const std::string& path, const std::vector<std::string>& headers) {
  return httpExchange(port, httpRequestText("GET", path, headers));
}

HttpResponse httpPostJson(int port, const std::string& path, const std::string& json,
                          const std::vector<std::string>& headers) {
  std::vector<std::string> all = headers;
  all.push_back("Content-Type: application/json");
  return httpExchange(port, httpRequestText("POST", path, all, json));
}

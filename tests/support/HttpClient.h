#pragma once
// A plain HTTP/1.1 client over a TCP socket, for the remote control's tests: whole requests
// as text (so that broken ones can be sent too), one response read back.
#include <string>
#include <vector>

struct HttpResponse {
  int status = 0;  // 0: no response (refused, closed or timed out)
  std::string head;
  std::string body;
  // The value of header name (case-insensitive), or "".
  std::string header(const std::string& name) const;
};

// A request's text: method, path, the headers given (each "Name: value") after Host, and
// body with its Content-Length when not empty.
std::string httpRequestText(const std::string& method, const std::string& path,
                            const std::vector<std::string>& headers = {},
                            const std::string& body = "", const std::string& host = "");

// Sends request to address:port and reads one response, at most seconds long.
HttpResponse httpExchange(int port, const std::string& request, double seconds = 10.0,
                          const std::string& address = "127.0.0.1");

// A GET or a POST of JSON on 127.0.0.1:port.
HttpResponse httpGet(int port, const std::string& path, const std::vector<std::string>& headers = {});
HttpResponse httpPostJson(int port, const std::string& path, const std::string& json,
                          const std::vector<std::string>& headers = {});

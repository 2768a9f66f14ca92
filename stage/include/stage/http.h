// Asynchronous HTTP GET over libcurl. Requests run beside the main loop; each answer (or failure)
// is delivered on the main loop, during a later frame, exactly once.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stage {

struct HttpResponse {
  bool isError = false;  // true when no answer arrived (refused, timed out, bad address)
  int status = 0;        // HTTP status when an answer arrived
  std::string body;
  std::string errorMessage;
};
using HttpCallback = std::function<void(const HttpResponse&)>;

class Http {
 public:
  Http();
  ~Http();
  // Starts a GET; `timeoutMs` bounds the whole request.
  void get(const std::string& url, HttpCallback callback, long timeoutMs = 15000);
  size_t pending() const;
  // Main loop: delivers finished requests' callbacks.
  void poll();
  // Tests: the URLs requested so far, in order.
  const std::vector<std::string>& requestLog() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where an HTTP address leads: its scheme ("http" or "https"), host (an IPv6 address without its
// brackets) and port (the scheme's own when the address names none).
struct HttpEndpoint {
  std::string scheme, host;
  int port = 0;
};
// Splits an absolute http:// or https:// address with libcurl's URL parser; nullopt for anything
// else (no scheme, another scheme, no host, a port out of range, spaces or control characters).
std::optional<HttpEndpoint> httpEndpoint(const std::string& url);

// Blocking TCP connect to host:port that gives up after timeoutMs (0 or less: only the system's own
// limits apply); closes at once when connected. Answers whether the connection was made.
bool probeTcp(const std::string& host, int port, int timeoutMs);

}  // namespace stage

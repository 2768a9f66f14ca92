// Asynchronous HTTP GET over libcurl. Requests run beside the main loop; each answer (or failure)
// is delivered on the main loop, during a later frame, exactly once.
#pragma once
#include <cstddef>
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
  // The longest body a request takes unless it says otherwise.
  static constexpr size_t kDefaultMaxBodyBytes = 1 << 20;

  Http();
  ~Http();
  // Starts a GET; `timeoutMs` bounds the whole request. The body is counted as it is unpacked (a
  // compressed answer counts at its decoded size): one longer than `maxBodyBytes` is dropped and
  // the request fails as one without an answer does, so no answer can fill the memory.
  void get(const std::string& url, HttpCallback callback, long timeoutMs = 15000,
           size_t maxBodyBytes = kDefaultMaxBodyBytes);
  size_t pending() const;
  // Requests not finished yet (the pending ones less those whose answer awaits the next poll).
  size_t running() const;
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

class Clock;

// Connectivity probes that never hold up the main loop: each connect runs on a thread of its own
// and its answer is delivered on the main loop. The wait is bounded on the app's
// clock, so a peer that never answers costs no frame, only the timeout.
class Probes {
 public:
  explicit Probes(const Clock& clock);
  ~Probes();  // answers nothing more; a connect still running ends by itself
  Probes(const Probes&) = delete;
  Probes& operator=(const Probes&) = delete;
  // Tries a TCP connection to host:port. `answer` runs exactly once, from poll(): true when the
  // connection was made, false when it was refused or failed, or when timeoutMs of the app's clock
  // passed first (0 or less: no bound of its own).
  void probe(const std::string& host, int port, int timeoutMs, std::function<void(bool connected)> answer);
  size_t pending() const;
  // Probes whose connect has not ended yet.
  size_t running() const;
  // Main loop: delivers the answers that are in and the overdue ones.
  void poll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace stage

// The connectivity probe: a TCP connect to host:port with a bound on the wait, closed at once.
// Each address the name resolves to is tried in turn (IPv4 and IPv6) within one overall deadline.
// Probes runs it on a thread per probe (name resolution and connect both block) and hands the
// answer to the main loop.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "stage/clock.h"
#include "stage/http.h"

namespace stage {

namespace {

// Tries one address; waits at most waitMs (-1: as long as the system allows).
bool connectOne(const addrinfo* ai, int waitMs) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = ::poll(&p, 1, waitMs);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool probeTcp(const std::string& host, int port, int timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) return false;

  bool connected = false;
  for (const addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
    int waitMs = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(left);
    }
    connected = connectOne(ai, waitMs);
  }
  freeaddrinfo(list);
  return connected;
}

namespace {

// What a probe's thread and the main loop share; the thread may outlive the Probes that started it.
struct ProbeResult {
  std::mutex mutex;
  bool done = false;
  bool connected = false;
};

}  // namespace

struct Probes::Impl {
  struct Waiting {
    std::shared_ptr<ProbeResult> result;
    double deadline;  // on the app's clock
    std::function<void(bool)> answer;
  };
  const Clock& clock;
  std::list<Waiting> waiting;
  explicit Impl(const Clock& c) : clock(c) {}
};

Probes::Probes(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

Probes::~Probes() = default;

void Probes::probe(const std::string& host, int port, int timeoutMs, std::function<void(bool)> answer) {
  auto result = std::make_shared<ProbeResult>();
  double deadline = timeoutMs > 0 ? impl_->clock.now() + timeoutMs : std::numeric_limits<double>::infinity();
  impl_->waiting.push_back({result, deadline, std::move(answer)});
  // Detached: it holds only its own copy of the result and is bounded by the same timeout.
  std::thread([result, host, port, timeoutMs] {
    bool connected = probeTcp(host, port, timeoutMs);
    std::lock_guard<std::mutex> lock(result->mutex);
    result->connected = connected;
    result->done = true;
  }).detach();
}

size_t Probes::pending() const { return impl_->waiting.size(); }

size_t Probes::running() const {
  size_t n = 0;
  for (const auto& w : impl_->waiting) {
    std::lock_guard<std::mutex> lock(w.result->mutex);
    n += !w.result->done;
  }
  return n;
}

void Probes::poll() {
  Impl& m = *impl_;
  // Answers are taken out first: an answer may start another probe.
  std::vector<std::pair<std::function<void(bool)>, bool>> ready;
  for (auto it = m.waiting.begin(); it != m.waiting.end();) {
    bool done, connected;
    {
      std::lock_guard<std::mutex> lock(it->result->mutex);
      done = it->result->done;
      connected = it->result->connected;
    }
    if (done || m.clock.now() >= it->deadline) {
      ready.emplace_back(std::move(it->answer), done && connected);
      it = m.waiting.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [answer, connected] : ready)
    if (answer) answer(connected);
}

}  // namespace stage

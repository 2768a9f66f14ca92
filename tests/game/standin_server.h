// A stand-in score server for the game's tests: a real cpp-httplib server on a free port of
// 127.0.0.1 that answers every GET with the status and body set for its path (or those of a
// fallback), can hold each answer for a while so that overlapping requests would show, and records
// each request's target in arrival order and how many were in flight at once. Also a port of
// 127.0.0.1 on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updraft::test {

class StandInServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  // What a path with no answer of its own gets.
  using Fallback = std::function<Reply(const httplib::Request&)>;

  static Fallback always(int status, std::string body) {
    return [status, body](const httplib::Request&) { return Reply{status, body}; };
  }

  explicit StandInServer(Fallback fallback = always(200, "head*"),
                         std::chrono::milliseconds hold = std::chrono::milliseconds(0))
      : fallback_(std::move(fallback)) {
    server_.Get(".*", [this, hold](const httplib::Request& req, httplib::Response& res) {
      int now = ++inFlight_;
      {
        std::lock_guard<std::mutex> l(m_);
        targets_.push_back(req.target);
        maxInFlight_ = std::max(maxInFlight_, now);
      }
      if (hold.count() > 0) std::this_thread::sleep_for(hold);
      Reply reply;
      {
        std::lock_guard<std::mutex> l(m_);
        auto it = answers_.find(req.path);
        reply = it == answers_.end() ? fallback_(req) : it->second;
      }
      res.status = reply.status;
      res.set_content(reply.body, "text/plain");
      --inFlight_;
    });
    // One request per connection, so that stopping never waits for an idle keep-alive connection.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandInServer() {
    server_.stop();
    thread_.join();
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  void answer(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> l(m_);
    answers_[path] = {status, body};
  }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> l(m_);
    return targets_;
  }
  int maxInFlight() {
    std::lock_guard<std::mutex> l(m_);
    return maxInFlight_;
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex m_;
  Fallback fallback_;
  std::vector<std::string> targets_;
  std::map<std::string, Reply> answers_;
  std::atomic<int> inFlight_{0};
  int maxInFlight_ = 0;
};

// A port of 127.0.0.1 on which nothing listens: bound and never released for the life of the test
// program but not listening, so a connection to it is refused and no other program can take it.
inline int refusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline std::string refusedBase() { return "http://127.0.0.1:" + std::to_string(refusedPort()); }

}  // namespace updraft::test

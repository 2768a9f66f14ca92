// The HTTP front end: a few threads, each running an event loop (Boost.Asio) over many connections,
// read with RequestParser and answered by the routes of a RouteTable. A route that may block runs
// on the WorkerPool, so a slow database never stalls a connection's reading or writing.
//
// Bounded in every direction: a deadline for each whole request (head and body), not reset by
// bytes, so a client that trickles its request is cut when the deadline passes; limits on the head
// and body; at most maxConnections open connections, a clear 503 beyond; at most maxQueued requests
// waiting for a worker, a 503 beyond.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "request_parser.h"
#include "routes.h"

namespace scoreserver {

struct ServerLimits {
  RequestLimits request;
  size_t maxConnections = 10000;
  int requestSeconds = 5;            // deadline of one request's head and body, from its first byte
  int idleSeconds = 15;              // a kept-alive connection may wait this long for its next request
  int writeSeconds = 10;             // deadline of writing one answer
  size_t requestsPerConnection = 0;  // 0: no cap
  size_t ioThreads = 4;
  size_t workerThreads = 64;
  size_t maxQueued = 1024;
};

// What the front end tells about each answered request: the request, the route that answered it
// (null when none did), the status, the body size and the time from the request's first byte to its
// answer written.
using RequestObserver =
    std::function<void(const HttpRequest&, const Route* route, int status, size_t bodyBytes, double seconds)>;

class HttpServer {
 public:
  HttpServer(const RouteTable& routes, const ServerLimits& limits, RequestObserver observer);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; gives the port (the chosen one for port 0), or -1 with error set.
  int listen(const std::string& host, int port, std::string& error);
  // Serves until stop(); then stops accepting, closes idle connections, lets the requests being
  // served finish (each within its deadlines) and returns.
  void run();
  // From any thread (a signal handler's thread included, but not an async signal handler).
  void stop();
  // Client connections open now.
  size_t openConnections() const;

  struct Impl;  // the loops, the acceptor and the connections' shared state

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scoreserver

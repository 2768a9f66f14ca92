#include "http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "worker_pool.h"

namespace scoreserver {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

struct Connection;

namespace {

// One event loop and the connections it owns. The context is the last member so that it goes
// first: the connections its pending handlers still hold unregister from open as they go.
struct Loop {
  std::mutex mutex;  // guards open (connections may end on another thread at shutdown)
  std::unordered_set<Connection*> open;
  asio::io_context context{1};
};

std::string peerAddress(const tcp::socket& socket) {
  error_code ec;
  tcp::endpoint ep = socket.remote_endpoint(ec);
  if (ec) return {};
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// The bytes of an answer's status line and header fields.
std::string responseHead(const HttpResponse& r, size_t bodyBytes, bool keepAlive, int version) {
  std::string h;
  h.reserve(160);
  h += "HTTP/1.1 ";
  h += std::to_string(r.status);
  h += ' ';
  h += reasonPhrase(r.status);
  h += "\r\nContent-Type: ";
  h += r.contentType;
  h += "\r\nContent-Length: ";
  h += std::to_string(bodyBytes);
  h += "\r\n";
  for (const auto& [name, value] : r.headers) {
    h += name;
    h += ": ";
    h += value;
    h += "\r\n";
  }
  if (!keepAlive) h += "Connection: close\r\n";
  else if (version == 10) h += "Connection: keep-alive\r\n";
  h += "\r\n";
  return h;
}

}  // namespace

struct HttpServer::Impl {
  Impl(const RouteTable& routes, const ServerLimits& limits, RequestObserver observer)
      : routes(routes), limits(limits), observer(std::move(observer)), workers(limits.workerThreads, limits.maxQueued) {
    for (size_t i = 0; i < std::max<size_t>(1, limits.ioThreads); ++i) loops.push_back(std::make_unique<Loop>());
    acceptor.emplace(loops.front()->context);
    retryTimer.emplace(loops.front()->context);
  }
  // The loops go before the counters their connections update as they end.
  ~Impl() {
    retryTimer.reset();
    acceptor.reset();
    loops.clear();
  }

  void accept();
  void refuse(tcp::socket socket);
  void closeIdle(Loop& loop);

  const RouteTable& routes;
  ServerLimits limits;
  RequestObserver observer;
  WorkerPool workers;
  std::vector<std::unique_ptr<Loop>> loops;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retryTimer;
  size_t nextLoop = 0;
  std::atomic<size_t> connections{0};
  std::atomic<bool> stopping{false};
  std::mutex stopMutex;
  std::condition_variable stopChanged;
  bool stopRequested = false;
};

// One client connection: reads a request, answers it, and again while kept alive. Every step runs
// on the thread of its loop; only a blocking route's handler runs on a worker.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(HttpServer::Impl& server, Loop& loop, tcp::socket socket)
      : server(server), loop(loop), socket(std::move(socket)), timer(loop.context) {}

  ~Connection() {
    {
      std::lock_guard<std::mutex> lock(loop.mutex);
      loop.open.erase(this);
    }
    server.connections--;
    server.stopChanged.notify_all();
  }

  void start() {
    {
      std::lock_guard<std::mutex> lock(loop.mutex);
      loop.open.insert(this);
    }
    error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    peer = peerAddress(socket);
    nextRequest(server.limits.requestSeconds);
  }

  // Waits for the next request; waitSeconds bound the wait for its first byte.
  void nextRequest(int waitSeconds) {
    parser.emplace(server.limits.request);
    started = false;
    idle = in.empty();
    if (!in.empty()) return onBytes();  // a pipelined request already arrived
    arm(waitSeconds);
    waitForBytes();
  }

  void arm(int seconds) {
    timer.expires_after(std::chrono::seconds(seconds));
    timer.async_wait([self = shared_from_this()](error_code ec) {
      // A wait that completed just before it was re-armed must not close the connection.
      if (!ec && self->timer.expiry() <= Clock::now()) self->close();
    });
  }

  void waitForBytes() {
    socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->close();
      self->readAvailable();
    });
  }

  // Takes what the socket holds, through one buffer per loop thread, so a connection that waits
  // holds no read buffer of its own.
  void readAvailable() {
    thread_local char chunk[65536];
    error_code ec;
    size_t n = socket.read_some(asio::buffer(chunk), ec);
    if (ec == asio::error::would_block) return waitForBytes();
    if (ec || n == 0) return close();
    in.append(chunk, n);
    onBytes();
  }

  void onBytes() {
    if (!started) {
      // The request's deadline runs from its first byte and is not moved by later bytes.
      started = true;
      idle = false;
      begun = Clock::now();
      arm(server.limits.requestSeconds);
    }
    size_t used = parser->feed(in);
    in.erase(0, used);
    if (parser->failed()) {
      HttpResponse r = textResponse(parser->refusalStatus(), parser->refusalText());
      return answer(std::move(r), nullptr, false);
    }
    if (parser->done()) return dispatch();
    waitForBytes();
  }

  void dispatch() {
    timer.cancel();
    HttpRequest& req = parser->request();
    req.peer = peer;
    RouteTable::Match match = server.routes.find(req.method, req.path);
    if (!match.route) {
      HttpResponse r = textResponse(match.status, match.status == 405 ? "method not allowed\n" : "not found\n");
      if (match.status == 405) r.headers.emplace_back("Allow", match.allowed);
      return answer(std::move(r), nullptr, true);
    }
    const Route& route = *match.route;
    if (route.fromMemory) {
      std::optional<HttpResponse> r = guarded([&] { return route.fromMemory(req); });
      if (r) return answer(std::move(*r), &route, true);
    }
    if (!route.mayBlock) return answer(*guarded([&] { return std::optional(route.handle(req)); }), &route, true);
    // The worker answers through this connection's loop; the connection waits (it reads no
    // further request meanwhile).
    bool queued = server.workers.post([self = shared_from_this(), &route] {
      HttpResponse r = *self->guarded([&] { return std::optional(route.handle(self->parser->request())); });
      asio::post(self->loop.context,
                 [self, r = std::move(r), &route]() mutable { self->answer(std::move(r), &route, true); });
    });
    if (!queued) answer(textResponse(503, "server busy\n"), &route, false);
  }

  // Runs a route function; a failure becomes a 500 (its text is never shown to the client).
  template <typename F>
  std::optional<HttpResponse> guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      return textResponse(500, "internal error\n");
    }
  }

  void answer(HttpResponse r, const Route* route, bool mayKeep) {
    ++served;
    const HttpRequest& req = parser->request();
    bool keep = mayKeep && parser->done() && parser->keepAlive() && !server.stopping.load() &&
                (server.limits.requestsPerConnection == 0 || served < server.limits.requestsPerConnection);
    const bool head = req.method == "HEAD";
    out = responseHead(r, r.body.size(), keep, req.version);
    if (!head) out += r.body;
    status = r.status;
    bodyBytes = head ? 0 : r.body.size();
    answeredBy = route;
    arm(server.limits.writeSeconds);
    asio::async_write(socket, asio::buffer(out), [self = shared_from_this(), keep](error_code ec, size_t) {
      self->timer.cancel();
      if (self->server.observer && self->started) {
        double seconds = std::chrono::duration<double>(Clock::now() - self->begun).count();
        self->server.observer(self->parser->request(), self->answeredBy, self->status, self->bodyBytes, seconds);
      }
      if (ec) return self->close();
      if (!keep) return self->finish();
      self->out.clear();
      self->out.shrink_to_fit();
      self->nextRequest(self->server.limits.idleSeconds);
    });
  }

  // Ends a connection after its last answer: no more sending, and what the client still sends is
  // read and dropped for a moment so that closing does not reset the answer away.
  void finish() {
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    arm(1);
    drain();
  }

  void drain() {
    socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->close();
      thread_local char sink[65536];
      error_code rc;
      size_t n = self->socket.read_some(asio::buffer(sink), rc);
      self->drained += n;
      if (rc == asio::error::would_block) return self->drain();
      if (rc || n == 0 || self->drained > (1u << 20)) return self->close();
      self->drain();
    });
  }

  void close() {
    error_code ec;
    timer.cancel();
    socket.close(ec);
  }

  HttpServer::Impl& server;
  Loop& loop;
  tcp::socket socket;
  asio::steady_timer timer;
  std::string peer;
  std::string in;
  std::string out;
  std::optional<RequestParser> parser;
  bool started = false;
  bool idle = true;  // waiting for a request that has not begun
  Clock::time_point begun;
  size_t served = 0;
  size_t drained = 0;
  int status = 0;
  size_t bodyBytes = 0;
  const Route* answeredBy = nullptr;
};

void HttpServer::Impl::accept() {
  Loop& target = *loops[nextLoop++ % loops.size()];
  acceptor->async_accept(target.context, [this, &target](error_code ec, tcp::socket socket) {
    if (stopping.load()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors or memory: try again shortly instead of spinning.
      retryTimer->expires_after(std::chrono::milliseconds(50));
      retryTimer->async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    if (connections.load() >= limits.maxConnections) {
      refuse(std::move(socket));
    } else {
      connections++;
      auto c = std::make_shared<Connection>(*this, target, std::move(socket));
      asio::post(target.context, [c] { c->start(); });
    }
    accept();
  });
}

// A connection beyond the limit gets a short 503 and is closed; it is not read.
void HttpServer::Impl::refuse(tcp::socket socket) {
  static const char kRefusal[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 21\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\ntoo many connections\n";
  error_code ec;
  socket.non_blocking(true, ec);
  // Read what the client already sent, so that closing does not reset the refusal away.
  char sink[4096];
  socket.read_some(asio::buffer(sink), ec);
  socket.write_some(asio::buffer(kRefusal, sizeof kRefusal - 1), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

void HttpServer::Impl::closeIdle(Loop& loop) {
  std::vector<std::shared_ptr<Connection>> idle;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    for (Connection* c : loop.open)
      if (c->idle)
        if (auto p = c->weak_from_this().lock()) idle.push_back(std::move(p));
  }
  for (auto& c : idle) c->close();
}

HttpServer::HttpServer(const RouteTable& routes, const ServerLimits& limits, RequestObserver observer)
    : impl_(std::make_unique<Impl>(routes, limits, std::move(observer))) {}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& host, int port, std::string& error) {
  error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) {
    // A host name: take its first address.
    tcp::resolver resolver(impl_->loops.front()->context);
    auto results = resolver.resolve(host, std::to_string(port), ec);
    if (ec || results.empty()) {
      error = "cannot resolve " + host;
      return -1;
    }
    address = results.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  tcp::acceptor& a = *impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return -1;
  }
  return a.local_endpoint().port();
}

void HttpServer::run() {
  Impl& s = *impl_;
  s.accept();
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  for (auto& loop : s.loops) {
    guards.push_back(asio::make_work_guard(loop->context));
    threads.emplace_back([&ctx = loop->context] { ctx.run(); });
  }
  {
    std::unique_lock<std::mutex> lock(s.stopMutex);
    s.stopChanged.wait(lock, [&] { return s.stopRequested; });
  }
  s.stopping = true;
  asio::post(s.loops.front()->context, [&s] {
    error_code ec;
    s.acceptor->close(ec);
    s.retryTimer->cancel();
  });
  for (auto& loop : s.loops) asio::post(loop->context, [&s, l = loop.get()] { s.closeIdle(*l); });
  // Requests being served finish within their deadlines; then the loops end.
  {
    auto limit = Clock::now() + std::chrono::seconds(s.limits.requestSeconds + s.limits.writeSeconds + 30);
    std::unique_lock<std::mutex> lock(s.stopMutex);
    while (s.connections.load() > 0 && Clock::now() < limit) {
      s.stopChanged.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      for (auto& loop : s.loops) asio::post(loop->context, [&s, l = loop.get()] { s.closeIdle(*l); });
      lock.lock();
    }
  }
  s.workers.stop();
  guards.clear();
  for (auto& loop : s.loops) loop->context.stop();
  for (auto& t : threads) t.join();
}

size_t HttpServer::openConnections() const { return impl_->connections.load(); }

void HttpServer::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->stopMutex);
    impl_->stopRequested = true;
  }
  impl_->stopChanged.notify_all();
}

}  // namespace scoreserver

// scoreserver: answers the game's three score lists and takes its score submissions over HTTP.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <thread>

#include "admin.h"
#include "api_v1.h"
#include "board_routes.h"
#include "clock.h"
#include "config.h"
#include "conninfo.h"
#include "http_server.h"
#include "client_address.h"
#include "log_writer.h"
#include "logger.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "routes.h"
#include "score_routes.h"
#include "store.h"

using namespace scoreserver;

namespace {

// Every open connection is a descriptor: take the most the system allows this process.
void raiseDescriptorLimit() {
  struct rlimit lim {};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

std::string perSecondText(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", r);
  return buf;
}

ServerLimits limitsOf(const Config& c) {
  ServerLimits l;
  l.request.maxHeadBytes = static_cast<size_t>(c.maxHeaderBytes);
  l.request.maxHeaders = static_cast<size_t>(c.maxHeaders);
  l.request.maxBodyBytes = static_cast<size_t>(c.maxBodyBytes);
  l.maxConnections = static_cast<size_t>(c.maxConnections);
  l.requestSeconds = c.readTimeout;
  l.idleSeconds = c.keepAliveTimeout;
  l.requestsPerConnection = static_cast<size_t>(c.keepAliveRequests);
  unsigned cpus = std::thread::hardware_concurrency();
  l.ioThreads = c.ioThreads > 0 ? static_cast<size_t>(c.ioThreads) : (cpus > 0 ? cpus : 2);
  l.workerThreads = static_cast<size_t>(c.threads);
  l.maxQueued = static_cast<size_t>(c.maxPending);
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "admin") return runAdmin(argc - 1, argv + 1);
  Config config;
  bool help = false;
  std::string error = parseConfig(argc, argv, config, help);
  if (help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "scoreserver: %s\n", error.c_str());
    return 2;
  }
  error = installTimeZone(config.timeZone);
  if (!error.empty()) {
    std::fprintf(stderr, "scoreserver: %s\n", error.c_str());
    return 2;
  }

  // SIGTERM and SIGINT are taken by one thread with sigwait, so every other thread keeps them
  // blocked and the stop runs in ordinary code. SIGPIPE from closed client sockets is ignored.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  LogWriter logWriter;
  LogLevel minimumLevel = LogLevel::Info;
  parseLogLevel(config.logLevel, minimumLevel);
  Logger logger(logWriter, minimumLevel, config.logJson);
  auto logLine = [&logger](const std::string& text) { logger.info(text); };
  auto logError = [&logger](const std::string& text) { logger.error(text); };

  std::unique_ptr<Store> store;
  try {
    store = openStore(config.db, {config.timeZone, config.maxNameLength}, static_cast<size_t>(config.dbConnections),
                      config.dbListen);
  } catch (const StoreError& e) {
    logWriter.flush();
    std::fprintf(stderr, "scoreserver: %s\n", e.what());
    return 1;
  }

  ClientAddress clients;
  clients.trust(config.trustedProxies);
  RateLimiter submissionLimit(config.rateLimitBurst, config.rateLimitPerSecond);

  RouteTable routes;
  Metrics metrics(routes);
  ScoreService scores{config, *store, logError};
  scores.submissionLimit = &submissionLimit;
  scores.clients = &clients;
  if (config.metrics) scores.metrics = &metrics;
  addScoreRoutes(routes, scores);
  ApiSettings api;
  api.maxQueryBytes = static_cast<size_t>(config.maxQueryBytes);
  api.maxNameLength = static_cast<size_t>(config.maxNameLength);
  api.clockOffset = config.clockOffset;
  api.log = logError;
  BoardService boards{*store, api, config.homeAppid};
  addBoardRoutes(routes, boards);

  if (config.metrics) addMetricsRoute(routes, metrics, *store);

  // The log line of a request: method, path without the query (it holds the player's name) and
  // without a name in an API path, status, size, time taken.
  const bool logRequests = config.logRequests && logger.enabled(LogLevel::Info);
  const bool countRequests = config.metrics;
  RequestObserver observer;
  if (logRequests || countRequests) {
    observer = [&, logRequests, countRequests](const HttpRequest& req, const Route* route, int status, size_t bytes,
                                               double seconds) {
      if (countRequests) metrics.observe(route, status, seconds);
      if (logRequests)
        // A request refused before its request line was read has neither method nor path.
        logger.request(req.method.empty() ? "-" : req.method,
                       req.path.empty() ? "-" : pathForLog(req.path).substr(0, 200), route ? route->path : "", status,
                       bytes, seconds);
    };
  }

  HttpServer http(routes, limitsOf(config), observer);
  metrics.addGauge({"scoreserver_connections", "Client connections open now.",
                    [&http] { return static_cast<double>(http.openConnections()); }});
  int port = http.listen(config.listenHost, config.listenPort, error);
  if (port < 0) {
    logWriter.flush();
    std::fprintf(stderr, "scoreserver: %s\n", error.c_str());
    return 1;
  }

  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig == SIGTERM || sig == SIGINT)
      logger.always(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
    // Written now: the log thread drains thread by thread, and this line must come before "stopped".
    logger.flush();
    http.stop();
  });

  logger.always("listening on " + config.listenHost + ":" + std::to_string(port) + ", store " + redactUrl(config.db) +
                ", time zone " + config.timeZone + ", list length " + std::to_string(config.listLength) +
                (submissionLimit.enabled()
                     ? ", submissions per client: burst " + std::to_string(config.rateLimitBurst) + ", " +
                           perSecondText(config.rateLimitPerSecond) + " a second"
                     : std::string(", no submission rate limit")));
  logWriter.flush();
  http.run();
  // run() returns once stop() ran and the requests being served were answered.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  store.reset();
  logger.always("stopped");
  logWriter.flush();
  return 0;
}

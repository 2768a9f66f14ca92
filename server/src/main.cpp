// scoreserver: answers the game's three score lists and takes its score submissions over HTTP.
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "clock.h"
#include "config.h"
#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "requests.h"
#include "store.h"

using namespace scoreserver;

namespace {

std::mutex logMutex;

// One line on stderr, prefixed with the UTC time.
void logLine(const std::string& text) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
}

// A fixed set of worker threads with a bounded queue of accepted connections. When the queue is
// full the accepting thread waits, so further clients wait in the kernel's backlog instead of
// growing our memory.
class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, size_t maxPending) : maxPending_(maxPending) {
        for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return jobs_.size() < maxPending_ || stopping_; });
        jobs_.push_back(std::move(fn));
        notEmpty_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                notEmpty_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;  // stopping and drained
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            notFull_.notify_one();
            fn();
        }
    }
    size_t maxPending_;
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

// The raw query string of a request target ("/path?query" gives "query").
std::string_view rawQuery(const httplib::Request& req) {
    std::string_view t = req.target;
    size_t q = t.find('?');
    return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

void answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "text/plain; charset=utf-8");
}

struct Server {
    Config config;
    std::unique_ptr<Store> store;

    void refuse(httplib::Response& res, const Refusal& r) { answer(res, r.status, r.text); }

    void list(Window window, const httplib::Request& req, httplib::Response& res) {
        ListRequest q = checkListRequest(rawQuery(req), static_cast<size_t>(config.maxQueryBytes));
        if (q.refusal) return refuse(res, *q.refusal);
        const int appid = q.appid, type = q.type;

        int64_t now = nowMs(config.clockOffset);
        int64_t key = 0;
        std::string head;
        switch (window) {
            case Window::AllTime:
                head = "all time";
                break;
            case Window::Day:
                key = dayKey(now);
                head = "daily " + dayLabel(key);
                break;
            case Window::Week:
                key = weekKey(now);
                head = "weekly " + weekLabel(key);
                break;
        }
        if (window != Window::AllTime) head += " " + config.timeZone;
        std::vector<Standing> standings;
        try {
            standings = store->top(appid, type, window, key, config.listLength);
        } catch (const StoreError& e) {
            logLine(std::string("store error: ") + e.what());
            return answer(res, 503, "store unavailable\n");
        }
        head += ", appid " + std::to_string(appid) + " type " + std::to_string(type) + ", top " +
                std::to_string(standings.size());
        std::vector<protocol::ScoreRow> rows;
        rows.reserve(standings.size());
        for (size_t i = 0; i < standings.size(); ++i)
            rows.push_back({std::move(standings[i].name), std::to_string(i + 1), standings[i].score});
        answer(res, 200, protocol::writeScoreList(head, rows));
    }

    void submit(const httplib::Request& req, httplib::Response& res) {
        SubmitRequest q = checkSubmitRequest(rawQuery(req), static_cast<size_t>(config.maxQueryBytes),
                                             static_cast<size_t>(config.maxNameLength));
        if (q.refusal) return refuse(res, *q.refusal);
        Submission& s = q.submission;
        s.atMs = nowMs(config.clockOffset);
        s.day = dayKey(s.atMs);
        s.week = weekKey(s.atMs);
        try {
            store->add(s);
        } catch (const StoreError& e) {
            logLine(std::string("store error: ") + e.what());
            return answer(res, 503, "store unavailable\n");
        }
        answer(res, 200, "OK\n");
    }
};

}  // namespace

// The HTTP library listens with a tiny backlog (5), so under a burst of connections on a busy
// machine the kernel drops connection attempts and clients wait seconds for SYN retries. Linux lets
// a listening socket's backlog be raised by calling listen() on it again: find our socket (the one
// listening on `port`) and give it the system's largest backlog.
static void widenListenBacklog(int port) {
    struct rlimit lim {};
    int maxFd = (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536) ? static_cast<int>(lim.rlim_cur) : 65536;
    for (int fd = 0; fd < maxFd; ++fd) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        sockaddr_storage addr {};
        socklen_t alen = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
        int boundPort = -1;
        if (addr.ss_family == AF_INET) boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        if (addr.ss_family == AF_INET6) boundPort = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
        if (boundPort == port) listen(fd, SOMAXCONN);
    }
}

int main(int argc, char** argv) {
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

    Server app;
    app.config = config;
    try {
        app.store = openStore(
            config.db, config.timeZone, static_cast<size_t>(config.dbConnections),
            [](int64_t at) { return std::make_pair(dayKey(at), weekKey(at)); }, logLine);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "scoreserver: %s\n", e.what());
        return 1;
    }

    httplib::Server http;
    http.new_task_queue = [&] {
        return new BoundedPool(static_cast<size_t>(config.threads), static_cast<size_t>(config.maxPending));
    };
    // Answers are small: without TCP_NODELAY each would wait for the client's delayed ACK.
    http.set_tcp_nodelay(true);
    http.set_read_timeout(config.readTimeout, 0);
    http.set_write_timeout(5, 0);
    http.set_keep_alive_timeout(config.keepAliveTimeout);
    http.set_keep_alive_max_count(static_cast<size_t>(config.keepAliveRequests));
    http.set_payload_max_length(4096);

    http.Get(protocol::kAllTimePath,
             [&](const httplib::Request& q, httplib::Response& r) { app.list(Window::AllTime, q, r); });
    http.Get(protocol::kDailyPath, [&](const httplib::Request& q, httplib::Response& r) { app.list(Window::Day, q, r); });
    http.Get(protocol::kWeeklyPath,
             [&](const httplib::Request& q, httplib::Response& r) { app.list(Window::Week, q, r); });
    http.Get(protocol::kSubmitPath, [&](const httplib::Request& q, httplib::Response& r) { app.submit(q, r); });
    http.Get("/health", [&](const httplib::Request&, httplib::Response& r) {
        if (app.store->ping()) answer(r, 200, "ok\n");
        else answer(r, 503, "store unavailable\n");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* text = res.status == 404 ? "not found\n" : res.status == 414 ? "query too long\n" : "bad request\n";
        res.set_content(text, "text/plain; charset=utf-8");
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        answer(res, 500, "internal error\n");
    });
    if (config.logRequests) {
        // Method, path without the query (it holds the player's name), status, size, time taken.
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            logLine(req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                    std::to_string(res.body.size()) + "B");
        });
    }

    int port = config.listenPort;
    if (port == 0) {
        port = http.bind_to_any_port(config.listenHost);
        if (port < 0) {
            std::fprintf(stderr, "scoreserver: cannot listen on %s\n", config.listenHost.c_str());
            return 1;
        }
    } else if (!http.bind_to_port(config.listenHost, port)) {
        std::fprintf(stderr, "scoreserver: cannot listen on %s:%d\n", config.listenHost.c_str(), port);
        return 1;
    }

    widenListenBacklog(port);

    std::thread signalThread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig == SIGTERM || sig == SIGINT) {
            logLine(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
            http.stop();
        }
    });

    logLine("listening on " + config.listenHost + ":" + std::to_string(port) + ", store " + redactUrl(config.db) +
            ", time zone " + config.timeZone + ", list length " + std::to_string(config.listLength));
    bool ok = http.listen_after_bind();
    // listen_after_bind returns once stop() ran and the workers finished their requests.
    if (!ok && http.is_running()) {
        logLine("listening failed");
    }
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    app.store.reset();
    logLine("stopped");
    return 0;
}

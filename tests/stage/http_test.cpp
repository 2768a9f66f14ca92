// HTTP GET against a real server on 127.0.0.1 started by the test, answers delivered through
// poll(), failures told apart from error statuses, and the TCP probe.
#include "stage/http.h"
#include "stage/app.h"

#include "stage/clock.h"
#include "support/silent_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// n bytes of "a" packed with gzip: a few kilobytes on the wire for megabytes unpacked.
std::string gzipped(size_t n) {
  std::string plain(n, 'a');
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);  // 16: gzip wrapper
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A port on 127.0.0.1 on which nothing listens: bound but not listening, and kept for the life of the
// test program, so connections are refused and no other program can take the port meanwhile.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/scores", [](const httplib::Request& req, httplib::Response& res) {
      std::string mode = req.has_param("mode") ? req.get_param_value("mode") : "";
      res.set_content("1|ANN|42\n2|BOB|17\nmode=" + mode, "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such list", "text/plain");
    });
    // n bytes; packed with gzip when asked (a type the server would not pack by itself).
    server_.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
      size_t n = std::stoul(req.get_param_value("n"));
      if (req.has_param("gzip")) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzipped(n), "application/octet-stream");
      } else {
        res.set_content(std::string(n, 'a'), "application/octet-stream");
      }
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(slowMutex_);
      slowCv_.wait_for(lock, 10s, [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(server_.is_running());
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(slowMutex_);
      released_ = true;
    }
    slowCv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Polls like the main loop until pred holds; the time limit only ends a hung test.
  static bool pollUntil(stage::Http& http, const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + 150s;
    while (!pred() && std::chrono::steady_clock::now() < end) {
      http.poll();
      std::this_thread::sleep_for(2ms);
    }
    return pred();
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex slowMutex_;
  std::condition_variable slowCv_;
  bool released_ = false;
};

TEST_F(HttpTest, GetIsAnsweredThroughPollExactlyOnce) {
  stage::Http http;
  int calls = 0;
  stage::HttpResponse got;
  std::thread::id callbackThread;
  http.get(url("/scores?mode=2"), [&](const stage::HttpResponse& r) {
    ++calls;
    got = r;
    callbackThread = std::this_thread::get_id();
  });
  EXPECT_EQ(http.pending(), 1u);
  // Nothing arrives before the main loop polls, however long the answer has been waiting.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(pollUntil(http, [&] { return calls > 0; }));
  EXPECT_EQ(callbackThread, std::this_thread::get_id());
  EXPECT_FALSE(got.isError);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "1|ANN|42\n2|BOB|17\nmode=2");
  EXPECT_EQ(http.pending(), 0u);
  for (int i = 0; i < 20; ++i) {
    http.poll();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(http.requestLog(), std::vector<std::string>{url("/scores?mode=2")});
}

TEST_F(HttpTest, RequestsInSeriesFromInsideCallbacks) {
  // The menu fetches three lists one after another, each started by the previous answer.
  stage::Http http;
  std::vector<std::string> bodies;
  std::function<void(int)> fetch = [&](int mode) {
    http.get(url("/scores?mode=" + std::to_string(mode)), [&, mode](const stage::HttpResponse& r) {
      bodies.push_back(r.body.substr(r.body.find("mode=")));
      if (mode < 3) fetch(mode + 1);
    });
  };
  fetch(1);
  ASSERT_TRUE(pollUntil(http, [&] { return bodies.size() == 3; }));
  EXPECT_EQ(bodies, (std::vector<std::string>{"mode=1", "mode=2", "mode=3"}));
  EXPECT_EQ(http.requestLog().size(), 3u);
  EXPECT_EQ(http.pending(), 0u);
}

TEST_F(HttpTest, ErrorStatusIsAnAnswer) {
  stage::Http http;
  std::optional<stage::HttpResponse> got;
  http.get(url("/missing"), [&](const stage::HttpResponse& r) { got = r; });
  ASSERT_TRUE(pollUntil(http, [&] { return got.has_value(); }));
  EXPECT_FALSE(got->isError);
  EXPECT_EQ(got->status, 404);
  EXPECT_EQ(got->body, "no such list");
}

TEST_F(HttpTest, FailuresWithoutAnAnswerAreErrors) {
  stage::Http http;
  struct Case {
    std::string url;
    long timeoutMs;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/scores", 2000},  // refused
      {url("/slow"), 200},                                                     // timed out
      {"http://", 2000},                                                       // bad address
      {"file:///etc/hostname", 2000},                                          // not a web address
  };
  std::vector<std::optional<stage::HttpResponse>> got(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    http.get(
        cases[i].url, [&got, i](const stage::HttpResponse& r) { got[i] = r; }, cases[i].timeoutMs);
  ASSERT_TRUE(pollUntil(http, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_TRUE(got[i]->isError);
    EXPECT_EQ(got[i]->status, 0);
    EXPECT_TRUE(got[i]->body.empty());
    EXPECT_FALSE(got[i]->errorMessage.empty());
  }
}

TEST_F(HttpTest, DestroyedWithRequestsInFlightCallsNothing) {
  bool called = false;
  {
    stage::Http http;
    http.get(url("/slow"), [&](const stage::HttpResponse&) { called = true; });
    http.get(url("/scores"), [&](const stage::HttpResponse&) { called = true; });
    std::this_thread::sleep_for(50ms);  // the fast one has likely finished but is not polled
  }
  EXPECT_FALSE(called);
}

TEST_F(HttpTest, ProbeConnectsToAListeningPortOnly) {
  EXPECT_TRUE(stage::probeTcp("127.0.0.1", port_, 2000));
  EXPECT_TRUE(stage::probeTcp("localhost", port_, 2000));
  EXPECT_FALSE(stage::probeTcp("127.0.0.1", closedPort(), 2000));
  EXPECT_FALSE(stage::probeTcp("", port_, 2000));
  EXPECT_FALSE(stage::probeTcp("127.0.0.1", 0, 2000));
  EXPECT_FALSE(stage::probeTcp("127.0.0.1", 70000, 2000));
  // The server is still fine after the probes' empty connections.
  stage::Http http;
  std::optional<stage::HttpResponse> got;
  http.get(url("/scores"), [&](const stage::HttpResponse& r) { got = r; });
  ASSERT_TRUE(pollUntil(http, [&] { return got.has_value(); }));
  EXPECT_EQ(got->status, 200);
}

// The body is capped as it is unpacked: a longer one fails the request as a missing answer does,
// also when a few kilobytes on the wire unpack to megabytes.
TEST_F(HttpTest, ABodyLongerThanTheCapFailsTheRequest) {
  stage::Http http;
  struct Case {
    std::string query;
    size_t cap;
    bool answered;
  };
  const Case cases[] = {
      {"n=1000", 1000, true},
      {"n=1001", 1000, false},
      {"n=262144&gzip", 262144, true},
      {"n=262145&gzip", 262144, false},
      {"n=5000000&gzip", 262144, false},  // 19 times the cap unpacked, about 5 KB on the wire
      {"n=2000000", stage::Http::kDefaultMaxBodyBytes, false},
  };
  std::vector<std::optional<stage::HttpResponse>> got(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    // A long timeout: it only guards against a hang (packing the bodies is slow under emulation).
    http.get(
        url("/sized?" + cases[i].query), [&got, i](const stage::HttpResponse& r) { got[i] = r; }, 120000, cases[i].cap);
  ASSERT_TRUE(pollUntil(http, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].query);
    EXPECT_EQ(got[i]->isError, !cases[i].answered) << got[i]->errorMessage;
    if (cases[i].answered) {
      EXPECT_EQ(got[i]->status, 200);
      EXPECT_EQ(got[i]->body.size(), cases[i].cap);
    } else {
      EXPECT_EQ(got[i]->status, 0);
      EXPECT_TRUE(got[i]->body.empty());
      EXPECT_NE(got[i]->errorMessage.find("longer than"), std::string::npos) << got[i]->errorMessage;
    }
  }
}

// Probes answer on the main loop, never inside probe(), and a peer that never answers is given up
// when the timeout has passed on the app's clock, however little wall time that took.
TEST_F(HttpTest, ProbesAnswerLaterAndGiveUpOnTheAppsClock) {
  stage::Clock clock;
  stage::Probes probes(clock);
  test_support::SilentPeer silent;
  std::optional<bool> listening, refused, unanswered;
  probes.probe("127.0.0.1", port_, 3000, [&](bool c) { listening = c; });
  probes.probe("127.0.0.1", closedPort(), 3000, [&](bool c) { refused = c; });
  probes.probe("127.0.0.1", silent.port(), 3000, [&](bool c) { unanswered = c; });
  EXPECT_FALSE(listening || refused || unanswered);
  EXPECT_EQ(probes.pending(), 3u);
  auto end = std::chrono::steady_clock::now() + 30s;
  while (!(listening && refused) && std::chrono::steady_clock::now() < end) {
    clock.set(clock.now() + 1);
    if (clock.now() >= 2999) clock.set(2999);
    probes.poll();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(listening && refused);
  EXPECT_TRUE(*listening);
  EXPECT_FALSE(*refused);
  EXPECT_FALSE(unanswered.has_value()) << "the silent peer was given up before its timeout";
  clock.set(3000);
  probes.poll();
  ASSERT_TRUE(unanswered.has_value());
  EXPECT_FALSE(*unanswered);
  EXPECT_EQ(probes.pending(), 0u);
}

// A test that waits for answers with runUntilAnswered sees them at the same moment of the app's
// clock however long the peer takes: a probe, then a request started by its answer, then another
// started by that one's, each delivered at the step after it was asked for.
TEST_F(HttpTest, RunUntilAnsweredHoldsTheAppsClockWhileAnAnswerIsOnItsWay) {
  char tmpl[] = "/tmp/stage-http-app-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  stage::AppConfig c;
  c.headless = true;
  c.windowWidth = 64;
  c.windowHeight = 36;
  c.documentDir = tmpl;
  c.openAudio = false;
  auto app = std::make_unique<stage::App>(c);
  std::vector<double> answeredAt;
  app->probes().probe("127.0.0.1", port_, 60000, [&](bool connected) {
    answeredAt.push_back(connected ? app->now() : -1);
    app->http().get(url("/slow"), [&](const stage::HttpResponse& r) {
      answeredAt.push_back(r.body == "late" ? app->now() : -1);
      app->http().get(url("/scores"),
                      [&](const stage::HttpResponse& r2) { answeredAt.push_back(r2.status == 200 ? app->now() : -1); });
    });
  });
  // The slow answer comes after 300 ms of wall time: a plain runUntil would have moved the
  // clock on by about that much.
  std::thread release([this] {
    std::this_thread::sleep_for(300ms);
    std::lock_guard<std::mutex> lock(slowMutex_);
    released_ = true;
    slowCv_.notify_all();
  });
  double start = app->now();
  bool done = app->runUntilAnswered([&] { return answeredAt.size() == 3; }, 120000, 10);
  release.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(answeredAt, (std::vector<double>{start + 10, start + 20, start + 30}));
  app.reset();
  std::filesystem::remove_all(tmpl);
}

}  // namespace

TEST(HttpEndpointTest, SplitsHttpAddressesIntoHostAndPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:28191", true, "http", "127.0.0.1", 28191},
      {"http://scores.example.org", true, "http", "scores.example.org", 80},
      {"https://scores.example.org/updraft/", true, "https", "scores.example.org", 443},
      {"HTTP://Example.ORG:8080/x?y=1", true, "http", "Example.ORG", 8080},
      {"http://[::1]:9000", true, "http", "::1", 9000},
      {"127.0.0.1:8080", false, "", "", 0},  // no scheme
      {"ftp://example.org", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http://example.org:99999", false, "", "", 0},
      {"http://exa mple.org", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const Case& c : cases) {
    auto e = stage::httpEndpoint(c.url);
    ASSERT_EQ(e.has_value(), c.ok) << c.url;
    if (!e) continue;
    EXPECT_EQ(e->scheme, c.scheme) << c.url;
    EXPECT_EQ(e->host, c.host) << c.url;
    EXPECT_EQ(e->port, c.port) << c.url;
  }
}

// The score requests and the upload against real HTTP servers on 127.0.0.1: a stand-in server
// (cpp-httplib) that records the exact request targets and answers with chosen statuses, a raw
// socket server that drops the connection without answering, a refused port, and the real
// scoreserver when it is built.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "net/scoreRequests.h"
#include "net/upload.h"
#include "panels_fixture.h"
#include "shell/levelData.h"
#include "panels/msg.h"
#include "standin_server.h"

namespace updraft::test {
namespace {

// The stand-in score server with each answer held 20 ms: long enough to overlap, were it possible.
// A path with no answer set gets 200 and an empty list.
class StandIn : public StandInServer {
 public:
  StandIn() : StandInServer(always(200, "head*"), std::chrono::milliseconds(20)) {}
};

// A listening socket on a free port of 127.0.0.1.
int listenSocket(int& port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port during bind. getsockname then reads the chosen address
  // back into a, with the port in network byte order, hence the ntohs.
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 8);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  // From listen on, the kernel queues connections, so a client may connect before the first
  // accept. The caller owns the descriptor and has to close it.
  return s;
}

// Answers the first connection with a list body and closes every later one without an answer.
class DropsSecond {
 public:
  // The socket and port are set before the thread starts and the thread only reads them, so they
  // need no lock. Only seen_ is written while both threads run, and m_ guards it.
  DropsSecond() {
    sock_ = listenSocket(port_);
    thread_ = std::thread([this] {
      // Three passes match the three list requests of one fetch. A failing accept ends the thread
      // sooner.
      for (int n = 0; n < 3; ++n) {
        int c = accept(sock_, nullptr, nullptr);
        if (c < 0) return;
        std::string req = readHead(c);
        {
          // The request is recorded before the answer or the close, so once the client notices
          // either one, seen() already holds the entry. Cutting at the first carriage return keeps
          // just the request line, such as "GET /path HTTP/1.1".
          std::lock_guard<std::mutex> l(m_);
          seen_.push_back(req.substr(0, req.find('\r')));
        }
        if (n == 0) {
          std::string body = "head*A#1#9";
          // Content-Length tells the client where the body ends, and Connection: close stops it
          // from reusing this socket. The next request therefore arrives as a new connection, with
          // n at 1, and is dropped.
          std::string res = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
          (void)!write(c, res.data(), res.size());
        }
        close(c);
      }
    });
  }
  // The thread may still be blocked in accept, for instance when only two requests came. shutdown
  // makes that accept return, which lets join finish instead of waiting forever.
  ~DropsSecond() {
    shutdown(sock_, SHUT_RDWR);
    close(sock_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }

 private:
  // A request head can arrive in several pieces, so this reads until the blank line that ends it.
  // If the client closes first or the read fails, it returns what has come so far.
  static std::string readHead(int c) {
    std::string got;
    char buf[1024];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int sock_ = -1, port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

class Net : public PanelsTest {
 protected:
  // Tests assert the result, so a condition that is not met ends the test there, before later
  // lines look at results that never arrived.
  bool waitFor(const std::function<bool()>& pred) { return app().runUntil(pred); }
};

TEST_F(Net, RequestFormsAreExact) {
  // The base ends in a slash, yet the expected addresses have a single slash before "api": joining
  // the two must not double it.
  scoreRequests::setBaseUrl(ctx(), "http://scores.example:8080/");
  EXPECT_EQ(scoreRequests::listUrl(ctx(), protocol::kAllTimePath, 2, 17),
            "http://scores.example:8080/api/getphone/getscore.php?appid=50003&type=2&oldscore=17");
  EXPECT_EQ(scoreRequests::listUrl(ctx(), protocol::kDailyPath, 1, 0),
            "http://scores.example:8080/api/getphone/getscore2.php?appid=50003&type=1&oldscore=0");
  EXPECT_EQ(scoreRequests::listUrl(ctx(), protocol::kWeeklyPath, 3, 120),
            "http://scores.example:8080/api/getphone/getscore3.php?appid=50003&type=3&oldscore=120");
  // The device name is picked for its encoding: a space becomes %20 and not a plus, the slash,
  // brackets and plus are escaped, and the tilde stays. Both spaces in the user name survive, and
  // the empty phone and telco fields are still sent.
  scoreRequests::DeviceInfo d{"linux", "Box/2 (v+1)~x", 1920, 1080};
  EXPECT_EQ(scoreRequests::submitUrl(ctx(), 3, "JOHN  DOE", 42, d),
            "http://scores.example:8080/api/getphone/sendscore.php?appid=50003&type=3&username=JOHN%20%20DOE"
            "&score=42&phone=&telco=&platform=linux&devicename=Box%2F2%20%28v%2B1%29~x&resolution=1920x1080");
}

TEST_F(Net, TheServerReceivesTheTargetsUnchanged) {
  StandIn server;
  scoreRequests::setBaseUrl(ctx(), server.base());
  // UPLOAD has no mode argument; the type=2 in the expected target comes from this field.
  ctx().mode = 2;
  levelData::setName(ctx(), "ANN LEE");
  int done = 0;
  upload::UPLOAD(ctx(), 7, {[&] { ++done; }, {}});
  ASSERT_TRUE(waitFor([&] { return done == 1; }));
  auto t = server.targets();
  ASSERT_EQ(t.size(), 1u);
  // Platform, device name and resolution depend on the machine running the test, so the expected
  // target is built from the current values.
  auto dev = scoreRequests::currentDevice(ctx());
  EXPECT_EQ(t[0], "/api/getphone/sendscore.php?appid=50003&type=2&username=ANN%20LEE&score=7&phone=&telco=&platform=" +
                      protocol::percentEncode(dev.platform) + "&devicename=" + protocol::percentEncode(dev.deviceName) +
                      "&resolution=" + std::to_string(app().device().pixelWidth()) + "x" +
                      std::to_string(app().device().pixelHeight()));
}

TEST_F(Net, FetchIsSerialAndKeepsEachBody) {
  StandIn server;
  server.answer(protocol::kAllTimePath, 200, "h*ANN#1#30~BOB#2#20");
  server.answer(protocol::kDailyPath, 500, "h*ANN#1#30");  // an error status is still an answer
  // A 404 with an empty body counts as an answer too: the fetch still succeeds and weekS is just
  // empty.
  server.answer(protocol::kWeeklyPath, 404, "");
  scoreRequests::setBaseUrl(ctx(), server.base());
  int ok = 0, failed = 0;
  scoreRequests::Lists got;
  scoreRequests::fetchLists(
      ctx(), 3, 12,
      [&](const scoreRequests::Lists& l) {
        ++ok;
        got = l;
      },
      [&] { ++failed; });
  EXPECT_EQ(app().http().pending(), 1u) << "only the first request goes out at once";
  ASSERT_TRUE(waitFor([&] { return ok + failed > 0; }));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(got.allS, "h*ANN#1#30~BOB#2#20");
  EXPECT_EQ(got.dayS, "h*ANN#1#30");
  EXPECT_EQ(got.weekS, "");
  auto t = server.targets();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "/api/getphone/getscore.php?appid=50003&type=3&oldscore=12");
  EXPECT_EQ(t[1], "/api/getphone/getscore2.php?appid=50003&type=3&oldscore=12");
  EXPECT_EQ(t[2], "/api/getphone/getscore3.php?appid=50003&type=3&oldscore=12");
  // Since each answer is held back for 20 ms, requests sent together would overlap at the server.
  // A maximum of 1 shows that each waited for the previous answer.
  EXPECT_EQ(server.maxInFlight(), 1);
  // The star ends the head, tildes separate entries and hashes separate fields. The second entry,
  // "BOB#2#20", becomes three strings, and the numbers are left as text.
  auto parsed = scoreRequests::parseScoreList(got.allS);
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(parsed.entries[1], (std::vector<std::string>{"BOB", "2", "20"}));
}

TEST_F(Net, FetchUsesTheSavedBestOfTheMode) {
  StandIn server;
  scoreRequests::setBaseUrl(ctx(), server.base());
  // The score comes first and the mode second. The fetch below passes no old score, so the 33
  // saved for mode 2 must turn up as oldscore.
  levelData::setBest(ctx(), 33, 2);
  bool ok = false;
  scoreRequests::fetchLists(ctx(), 2, [&](const scoreRequests::Lists&) { ok = true; }, {});
  ASSERT_TRUE(waitFor([&] { return ok; }));
  EXPECT_EQ(server.targets().at(0), "/api/getphone/getscore.php?appid=50003&type=2&oldscore=33");
}

TEST_F(Net, AFailedFirstRequestSendsNoOther) {
  scoreRequests::setBaseUrl(ctx(), "http://127.0.0.1:" + std::to_string(refusedPort()));
  int ok = 0, failed = 0;
  scoreRequests::fetchLists(
      ctx(), 1, 0, [&](const scoreRequests::Lists&) { ++ok; }, [&] { ++failed; });
  ASSERT_TRUE(waitFor([&] { return failed > 0; }));
  // A chain that wrongly carried on would send its next request during this time, and the log
  // would then hold more than one.
  advance(2000);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(app().http().requestLog().size(), 1u);
  EXPECT_EQ(app().http().pending(), 0u);
}

TEST_F(Net, AFailedDailyRequestSendsNoWeekly) {
  DropsSecond server;
  scoreRequests::setBaseUrl(ctx(), server.base());
  int ok = 0, failed = 0;
  scoreRequests::fetchLists(
      ctx(), 1, 0, [&](const scoreRequests::Lists&) { ++ok; }, [&] { ++failed; });
  ASSERT_TRUE(waitFor([&] { return failed > 0; }));
  advance(1000);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(app().http().requestLog().size(), 2u);
  EXPECT_NE(app().http().requestLog()[1].find("getscore2.php"), std::string::npos);
  auto seen = server.seen();
  // A third entry would mean that the dropped request was tried again or that the weekly one went
  // out. The list already received is not delivered either, as ok stays 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "GET /api/getphone/getscore2.php?appid=50003&type=1&oldscore=0 HTTP/1.1");
}

struct UploadCase {
  const char* name;
  int status;  // 0: refused port
  // Any HTTP answer counts as success, even 500 or 503; an upload fails only when no answer comes
  // at all.
  bool success;
};

class Upload : public Net, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(Upload, OneCallbackOnceWithItsBanner) {
  const auto& c = GetParam();
  // Declared outside the branch so that the server lives until the test ends. It stays null in the
  // refused case.
  std::unique_ptr<StandIn> server;
  if (c.status) {
    server = std::make_unique<StandIn>();
    server->answer(protocol::kSubmitPath, c.status, "whatever the server says");
    scoreRequests::setBaseUrl(ctx(), server->base());
  } else {
    scoreRequests::setBaseUrl(ctx(), "http://127.0.0.1:" + std::to_string(refusedPort()));
  }
  levelData::setName(ctx(), "ANN");
  int completes = 0, fails = 0;
  // Filled inside onFail, so it shows what the banner said at the moment of the callback and not
  // some time later.
  std::string bannerAtFail;
  upload::Options o;
  o.onComplete = [&] {
    ++completes;
    EXPECT_FALSE(msg::isShown(ctx())) << "the banner is hidden before onComplete";
  };
  o.onFail = [&] {
    ++fails;
    bannerAtFail = msg::isShown(ctx()) ? msg::text(ctx())->text() : "";
  };
  upload::UPLOAD(ctx(), 5, o);
  // The banner has to be up as soon as UPLOAD returns, before the app has run any further.
  EXPECT_TRUE(msg::isShown(ctx()));
  EXPECT_EQ(msg::text(ctx())->text(), "PLEASE WAIT...");
  ASSERT_TRUE(waitFor([&] { return completes + fails > 0; }));
  if (c.success) {
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(msg::isShown(ctx()));
  } else {
    EXPECT_EQ(fails, 1);
    EXPECT_EQ(bannerAtFail, "NOT CONNECTED");
    EXPECT_TRUE(msg::isShown(ctx()));
    advance(1010);
    EXPECT_FALSE(msg::isShown(ctx())) << "the failure banner hides itself after about a second";
  }
  advance(3000);
  EXPECT_EQ(completes + fails, 1) << "exactly one callback, exactly once";
}

// The last argument names each case in the test output. Such names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, Upload,
                         ::testing::Values(UploadCase{"ok", 200, true}, UploadCase{"serverError", 500, true},
                                           UploadCase{"unavailable", 503, true}, UploadCase{"refused", 0, false}),
                         [](const ::testing::TestParamInfo<UploadCase>& i) { return std::string(i.param.name); });

TEST_F(Net, UploadWithoutCallbacksIsFine) {
  scoreRequests::setBaseUrl(ctx(), "http://127.0.0.1:" + std::to_string(refusedPort()));
  upload::UPLOAD(ctx(), 1);
  // With no callback to count, the end is recognised by the empty request queue together with the
  // failure text.
  ASSERT_TRUE(waitFor([&] { return app().http().pending() == 0 && msg::text(ctx())->text() == "NOT CONNECTED"; }));
}

#ifdef SCORESERVER_BIN
// The real scoreserver on a free port, with its SQLite file in a temporary directory.
class RealServer {
 public:
  RealServer() {
    // The process id keeps test processes running at the same time out of each other's database
    // and log.
    dir_ = std::filesystem::temp_directory_path() / ("updraft-net-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    log_ = (dir_ / "server.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The server's standard error goes to the log file, where the parent looks for the port.
      dup2(fd, 2);
      std::string db = "--db=sqlite:" + (dir_ / "scores.db").string();
      execl(SCORESERVER_BIN, SCORESERVER_BIN, "--listen=127.0.0.1:0", db.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    // Up to 500 waits of 10 ms give the server about five seconds to report its port. If it never
    // does, port_ stays 0, which the test checks first.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(log_);
      std::stringstream ss;
      ss << in.rdbuf();
      auto text = ss.str();
      auto at = text.find("listening on 127.0.0.1:");
      if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + 23);
    }
  }
  ~RealServer() {
    // Without this check a failed fork would leave -1 here, and kill with -1 signals every process
    // it may reach. Waiting for the exit ensures the server is done with its files before the
    // directory goes.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int port() const { return port_; }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path dir_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(Net, UploadThenFetchAgainstTheRealServer) {
  RealServer server;
  ASSERT_NE(server.port(), 0) << server.log();
  scoreRequests::setBaseUrl(ctx(), "http://127.0.0.1:" + std::to_string(server.port()));
  // The upload takes its mode from here while the fetch below is given 3 directly. The two must
  // agree, or the lists would not contain the entry.
  ctx().mode = 3;
  levelData::setName(ctx(), "ANN LEE");
  int done = 0;
  upload::UPLOAD(ctx(), 27, {[&] { ++done; }, [&] { ADD_FAILURE() << "upload failed"; }});
  ASSERT_TRUE(waitFor([&] { return done == 1; }));

  bool fetched = false;
  scoreRequests::Lists lists;
  scoreRequests::fetchLists(
      ctx(), 3, 0,
      [&](const scoreRequests::Lists& l) {
        fetched = true;
        lists = l;
      },
      [&] { ADD_FAILURE() << "fetch failed"; });
  ASSERT_TRUE(waitFor([&] { return fetched; }));
  // A single upload must appear in the all-time, daily and weekly lists alike, as the only entry
  // of the new database.
  for (const std::string* body : {&lists.allS, &lists.dayS, &lists.weekS}) {
    auto parsed = scoreRequests::parseScoreList(*body);
    EXPECT_FALSE(parsed.head.empty()) << *body;
    ASSERT_EQ(parsed.entries.size(), 1u) << *body;
    ASSERT_GE(parsed.entries[0].size(), 3u) << *body;
    EXPECT_EQ(parsed.entries[0][0], "ANN LEE");
    EXPECT_EQ(parsed.entries[0][2], "27");
  }
}
#endif

}  // namespace
}  // namespace updraft::test

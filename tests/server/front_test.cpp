// Black-box tests of the score server's HTTP front end: slow and bloated clients, request limits,
// keep-alive and the bound on connections. The waits here only guard against hangs; no test
// depends on how fast the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "protocol/query.h"
#include "server_harness.h"

using harness::RawConnection;
using harness::ServerProcess;

namespace {

const std::string kListTarget = std::string(protocol::kAllTimePath) + "?appid=50003&type=1&oldscore=0";

class FrontEndTest : public ::testing::Test {
 protected:
  ServerProcess& start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--db", "sqlite:" + dir_.path() + "/scores.db", "--log-requests", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/server.log", args);
    EXPECT_NE(server_->port(), 0) << server_->log();
    return *server_;
  }
  int port() const { return server_->port(); }

  harness::TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(FrontEndTest, HundredsOfSlowClientsDoNotKeepANormalRequestWaiting) {
  // A long deadline, so the slow clients are still held while the normal request is made.
  start({"--read-timeout", "300"});
  constexpr int kSlow = 300;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(slow.back()->connected()) << i;
    ASSERT_TRUE(slow.back()->send("GET /health HTTP/1.1\r\nX-Slow: ")) << i;
  }
  // They go on trickling a header byte each while the normal requests run.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  for (int i = 0; i < 5; ++i) {
    harness::Reply r = harness::get(port(), kListTarget);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  done = true;
  trickle.join();
  int open = 0;
  for (auto& c : slow) open += c->stillOpen();
  EXPECT_EQ(open, kSlow);
}

TEST_F(FrontEndTest, AClientThatTricklesItsRequestIsCutAtTheDeadline) {
  start({"--read-timeout", "1"});
  RawConnection c(port());
  ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nX-Slow: "));
  // Each byte would have reset a per-read timeout; the deadline covers the whole request, so the
  // server closes long before the 600 bytes are out.
  int sent = 0;
  while (sent < 600 && c.send("a") && c.stillOpen()) {
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(sent, 600);
  EXPECT_FALSE(c.stillOpen());
}

TEST_F(FrontEndTest, AHeaderFloodGetsA431AndLeavesMemoryBounded) {
  ServerProcess& s = start();
  const long before = harness::residentKb(s.pid());
  ASSERT_GT(before, 0);
  // Many clients each try to send 64 MB of header fields at once, beside normal requests.
  constexpr int kFlooders = 20;
  std::atomic<int> refused{0};
  std::atomic<long long> delivered{0};
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back([&] {
      RawConnection c(port());
      std::string line = "X-Flood: " + std::string(1000, 'a') + "\r\n";
      std::string block;
      for (int k = 0; k < 64; ++k) block += line;
      long long sent = 0;
      if (c.send("GET /health HTTP/1.1\r\n")) {
        while (sent < (64LL << 20) && c.send(block)) sent += static_cast<long long>(block.size());
      }
      delivered += sent;
      if (harness::statusOf(c.readToEnd()) == 431) ++refused;
    });
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(harness::get(port(), kListTarget).status, 200);
  for (auto& t : flooders) t.join();
  // Each flood is cut after the head limit (kernel buffers let a little more through).
  EXPECT_LT(delivered.load(), static_cast<long long>(kFlooders) * (8LL << 20));
  EXPECT_GE(refused.load(), 1);
  const long after = harness::residentKb(s.pid());
  EXPECT_LT(after, before + 64 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
  EXPECT_EQ(harness::get(port(), "/health").status, 200);
}

TEST_F(FrontEndTest, RequestsBeyondTheLimitsGetTheirStatus) {
  start({"--max-header-bytes", "4096", "--max-headers", "20", "--max-body-bytes", "100"});
  std::string manyFields;
  for (int i = 0; i < 21; ++i) manyFields += "X-F" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string what, request;
    int status;
  };
  const std::vector<Case> cases = {
      {"fields at the count limit",
       "GET /health HTTP/1.1\r\nConnection: close\r\n" + manyFields.substr(manyFields.find("X-F2:")) + "\r\n", 200},
      {"one field too many", "GET /health HTTP/1.1\r\n" + manyFields + "\r\n", 431},
      {"one huge field", "GET /health HTTP/1.1\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {"request line past the head limit", "GET /health?" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"body past the limit", "POST /health HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b'), 413},
      {"another method on a known path", "POST /health HTTP/1.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi",
       405},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"bad header line", "GET /health HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"HEAD of a GET route", "HEAD /health HTTP/1.1\r\nConnection: close\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(c.request)) << c.what;
    // Each answer ends the connection: a refusal always, the others by their Connection: close.
    std::string answer = conn.readToEnd();
    EXPECT_EQ(harness::statusOf(answer), c.status) << c.what << ": " << answer;
    if (c.request.rfind("HEAD", 0) == 0) EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n") << answer;
  }
}

TEST_F(FrontEndTest, OneConnectionCarriesManyRequestsAndPipelinedOnes) {
  start();
  RawConnection c(port());
  const std::string request = "GET " + kListTarget + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(c.send(request)) << i;
    ASSERT_EQ(harness::statusOf(c.readAnswer()), 200) << i;
  }
  // Three requests in one write are answered in order.
  ASSERT_TRUE(c.send(request + "GET /nothing HTTP/1.1\r\n\r\n" + request));
  EXPECT_EQ(harness::statusOf(c.readAnswer()), 200);
  EXPECT_EQ(harness::statusOf(c.readAnswer()), 404);
  EXPECT_EQ(harness::statusOf(c.readAnswer()), 200);
  EXPECT_TRUE(c.stillOpen());
  // HTTP/1.0 without keep-alive ends with its answer.
  ASSERT_TRUE(c.send("GET /health HTTP/1.0\r\n\r\n"));
  std::string last = c.readToEnd();
  EXPECT_EQ(harness::statusOf(last), 200) << last;
}

TEST_F(FrontEndTest, ConnectionsBeyondTheBoundAreRefusedWithA503) {
  start({"--max-connections", "10", "--read-timeout", "300"});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    // A request answered on each shows it was taken, not left in the kernel's backlog.
    ASSERT_TRUE(held.back()->send("GET /health HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(harness::statusOf(held.back()->readAnswer()), 200) << i;
  }
  harness::Reply refused = harness::get(port(), "/health");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "too many connections\n");
  // A freed place is taken again (the server notices the close a moment later).
  held.pop_back();
  int status = 0;
  for (int tries = 0; tries < 200 && status != 200; ++tries) {
    status = harness::get(port(), "/health").status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200);
}

}  // namespace

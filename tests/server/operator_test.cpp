// Black-box tests of what the operator sees and sets: /metrics, the log's level and JSON form, and
// the per-client submission rate limit with the client address behind a trusted proxy.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "server_harness.h"

using harness::RawConnection;
using harness::ServerProcess;

namespace {

// Uses the appid and type that submitTarget sends, so the list shows what the tests store.
const std::string kList = std::string(protocol::kAllTimePath) + "?appid=50003&type=1&oldscore=0";

// Only the name varies, and buildTarget percent-encodes it: "A ONE" travels as A%20ONE. The score
// is 5 for every name, so a test that checks the order of a list relies on how the server orders
// ties.
std::string submitTarget(const std::string& name) {
  return protocol::buildTarget(protocol::kSubmitPath, {{"appid", "50003"},
                                                       {"type", "1"},
                                                       {"username", name},
                                                       {"score", "5"},
                                                       {"phone", ""},
                                                       {"telco", ""},
                                                       {"platform", "L"},
                                                       {"devicename", "D"},
                                                       {"resolution", "1x1"}});
}

// The fixture does not start a server by itself: a test calls start first, since get and submitAs
// need server_. dir_ is declared before server_, so the process is killed before its directory is
// removed.
class OperatorTest : public ::testing::Test {
 protected:
  // Can be called again in one test: the database file stays the same, so stored scores survive
  // the restart. The returned reference is good only until the next call.
  ServerProcess& start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--db", "sqlite:" + dir_.path() + "/scores.db"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The old process must be gone before a new one opens the same database file.
    server_.reset();
    // Each start gets its own log (server1.log, server2.log), so text from an earlier run cannot
    // satisfy a later check.
    server_ = std::make_unique<ServerProcess>(dir_.path() + "/server" + std::to_string(++starts_) + ".log", args);
    EXPECT_NE(server_->port(), 0) << server_->log();
    return *server_;
  }
  harness::Reply get(const std::string& target) { return harness::get(server_->port(), target); }

  // /metrics once it has a line (a request is counted a moment after its answer went out).
  std::string metricsWith(const std::string& line) {
    std::string text;
    // Up to 1000 tries 10 ms apart, so at least 10 s. When the line never comes, the last text is
    // returned and the caller's check fails with it.
    for (int i = 0; i < 1000; ++i) {
      text = get("/metrics").body;
      if (text.find(line) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  // A submission sent through a proxy that says it came from `client`.
  int submitAs(const std::string& client, const std::string& name) {
    RawConnection c(server_->port());
    c.send("GET " + submitTarget(name) + " HTTP/1.1\r\nX-Forwarded-For: " + client + "\r\nConnection: close\r\n\r\n");
    return harness::statusOf(c.readToEnd());
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : protocol::parseScoreList(get(kList).body).entries) out.push_back(e[0]);
    return out;
  }

  harness::TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int starts_ = 0;
};

// The list route gets three 200s and one 400, so its latency count must be 4: refused requests are
// timed too. A path without a route is counted as "unmatched", not under its own text.
TEST_F(OperatorTest, MetricsCountRequestsByRouteAndStatusWithTheirLatency) {
  start({});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(get(kList).status, 200);
  ASSERT_EQ(get(std::string(protocol::kAllTimePath) + "?appid=x").status, 400);
  ASSERT_EQ(get("/nothing/here").status, 404);
  ASSERT_EQ(get(submitTarget("COUNTED")).status, 200);
  const std::string list = "route=\"/api/getphone/getscore.php\"";
  std::string m = metricsWith("scoreserver_requests_total{route=\"unmatched\",status=\"404\"} 1");
  // The elements of a braced list in a range-for must share one type, so the plain literals are
  // wrapped in std::string to match the concatenated ones.
  for (const std::string& line :
       {"scoreserver_requests_total{" + list + ",status=\"200\"} 3",
        "scoreserver_requests_total{" + list + ",status=\"400\"} 1",
        std::string("scoreserver_requests_total{route=\"unmatched\",status=\"404\"} 1"),
        std::string("scoreserver_requests_total{route=\"/api/getphone/sendscore.php\",status=\"200\"} 1"),
        "scoreserver_request_duration_seconds_bucket{" + list + ",le=\"+Inf\"} 4",
        "scoreserver_request_duration_seconds_count{" + list + "} 4",
        std::string("scoreserver_submissions_stored_total 1"), std::string("scoreserver_db_errors_total 0"),
        std::string("# TYPE scoreserver_request_duration_seconds histogram"),
        std::string("# TYPE scoreserver_db_pool_waits_total counter"), std::string("scoreserver_connections ")})
    EXPECT_NE(m.find(line), std::string::npos) << line << "\n" << m;
  // Buckets only grow towards +Inf.
  long last = -1;
  // Visits the list route's buckets in the order they are printed. The count starts two characters
  // past the "} " that closes the labels.
  for (size_t at = m.find("_bucket{" + list); at != std::string::npos; at = m.find("_bucket{" + list, at + 1)) {
    long n = std::atol(m.c_str() + m.find("} ", at) + 2);
    EXPECT_GE(n, last);
    last = n;
  }
  // The last bucket is +Inf, which holds all four requests. If no bucket was found, last is still
  // -1 and this fails.
  EXPECT_EQ(last, 4);
}

TEST_F(OperatorTest, MetricsCanBeTurnedOff) {
  start({"--metrics", "0"});
  EXPECT_EQ(get("/metrics").status, 404);
}

// Every request here comes from the loopback address, so all submissions draw on one bucket of
// three tokens.
TEST_F(OperatorTest, ASubmissionBeyondTheClientsBurstGets429AndIsNotStored) {
  // A token every 1000 s: none comes back while the test runs.
  start({"--rate-limit-burst", "3", "--rate-limit-per-second", "0.001"});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(get(submitTarget("P" + std::to_string(i))).status, 200) << i;
  harness::Reply refused = get(submitTarget("OVER"));
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.body.empty());
  // Without a trusted proxy the header changes nothing: it is the same client.
  EXPECT_EQ(submitAs("203.0.113.9", "FORGED"), 429);
  // Neither refused name may appear. The scores are equal, so this also fixes that ties keep the
  // order of submission.
  EXPECT_EQ(names(), (std::vector<std::string>{"P0", "P1", "P2"}));
  // Lists are not limited.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get(kList).status, 200);
  // Two refusals are expected: OVER and FORGED.
  EXPECT_NE(metricsWith("scoreserver_rate_limited_total 2").find("scoreserver_rate_limited_total 2"),
            std::string::npos);
}

TEST_F(OperatorTest, BehindATrustedProxyEachForwardedClientHasItsOwnLimit) {
  start({"--rate-limit-burst", "2", "--rate-limit-per-second", "0.001", "--trusted-proxy", "127.0.0.1"});
  EXPECT_EQ(submitAs("198.51.100.1", "A ONE"), 200);
  EXPECT_EQ(submitAs("198.51.100.1", "A TWO"), 200);
  EXPECT_EQ(submitAs("198.51.100.1", "A THREE"), 429);
  EXPECT_EQ(submitAs("198.51.100.2", "B ONE"), 200);
  // A client's own forged entry left of the proxy's does not give it a fresh bucket.
  EXPECT_EQ(submitAs("10.9.9.9, 198.51.100.1", "A FORGED"), 429);
}

// The first half checks the JSON form, the second restarts the server on the same database with a
// higher level and the default format.
TEST_F(OperatorTest, LogsOneJsonObjectPerLineAndKeepsToItsLevel) {
  std::string log;
  {
    ServerProcess& s = start({"--log-format", "json"});
    ASSERT_EQ(get("/health").status, 200);
    // Waits for the request's line, which may be written after the answer has arrived.
    log = s.logWith("\"route\":\"/health\"");
  }
  size_t lines = 0;
  for (size_t at = 0; at < log.size();) {
    // Without a final newline end is npos; substr then stops at the end of the text and the next
    // step ends the loop.
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    if (line.empty()) continue;
    ++lines;
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    EXPECT_NE(line.find("\"level\":\""), std::string::npos) << line;
  }
  // At least the start line and the request line; an empty log would otherwise pass the loop
  // unchecked.
  EXPECT_GE(lines, 2u);
  EXPECT_NE(log.find("\"method\":\"GET\",\"path\":\"/health\",\"route\":\"/health\",\"status\":200"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\"latency_ms\":"), std::string::npos) << log;

  // At level warning the requests go unlogged; the start and stop lines stay.
  ServerProcess& quiet = start({"--log-level", "warning"});
  ASSERT_EQ(get("/health").status, 200);
  // The log is read only after the process has exited, so a request line cannot still turn up
  // after the check for its absence.
  ASSERT_EQ(quiet.stop(SIGTERM), 0);
  std::string q = quiet.log();
  EXPECT_EQ(q.find("GET /health"), std::string::npos) << q;
  EXPECT_NE(q.find("listening on"), std::string::npos) << q;
  EXPECT_NE(q.find("stopped"), std::string::npos) << q;
}

}  // namespace

// The submission rate limit and the client address, tested on their own classes.
#include <gtest/gtest.h>

#include <thread>

#include "client_address.h"
#include "rate_limiter.h"

using scoreserver::ClientAddress;
using scoreserver::HttpRequest;
using scoreserver::RateLimiter;

namespace {

TEST(RateLimiter, GivesEachClientItsBurstThenRefusesWithAWait) {
  RateLimiter limit(3, 0.001);  // a token every 1000 s: none comes back during the test
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow("198.51.100.1")) << i;
  double wait = 0;
  EXPECT_FALSE(limit.allow("198.51.100.1", &wait));
  // The wait is in seconds: an empty bucket at 0.001 tokens a second needs about 1000 for its next
  // one, and the margin covers what refilled meanwhile.
  EXPECT_GT(wait, 900);
  // Another client has its own bucket.
  EXPECT_TRUE(limit.allow("198.51.100.2"));
}

TEST(RateLimiter, RefillsAtItsRate) {
  RateLimiter limit(1, 1000);
  // Takes the only token, so the second call can pass only on a refilled one.
  EXPECT_TRUE(limit.allow("a"));
  // At least 20 ms pass, so at least 20 tokens came back (capped at the burst of 1).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(limit.allow("a"));
}

TEST(RateLimiter, ZeroTurnsItOff) {
  // Either zero alone disables the limit. In the second pair 100 calls exceed the burst of 10, so
  // a bucket that merely never refilled would fail.
  for (auto [burst, rate] : {std::pair<double, double>{0, 1}, {10, 0}}) {
    RateLimiter limit(burst, rate);
    EXPECT_FALSE(limit.enabled());
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(limit.allow("c"));
  }
}

TEST(RateLimiter, AFloodOfDistinctClientsStaysWithinTheTable) {
  RateLimiter limit(10, 0.001, 4096);
  // Far more names than the 4096 slots, and a spent token takes 1000 s to return, so no bucket is
  // full again during the loop.
  for (int i = 0; i < 200000; ++i) limit.allow("flood-" + std::to_string(i));
  EXPECT_LE(limit.clients(), 4096u);
  EXPECT_GT(limit.clients(), 0u);
}

// Each element becomes a header line of its own, so a comma list and a repeated header are
// separate cases.
HttpRequest from(const std::string& peer, std::vector<std::string> forwarded = {}) {
  HttpRequest r;
  r.peer = peer;
  for (auto& f : forwarded) r.headers.emplace_back("X-Forwarded-For", f);
  return r;
}

TEST(ClientAddress, BelievesForwardedForOnlyFromATrustedProxy) {
  ClientAddress c;
  ASSERT_EQ(c.trust("10.0.0.0/8, 192.0.2.7, ::1"), "");
  struct Case {
    const char* what;
    HttpRequest req;
    std::string client;
  };
  const std::vector<Case> cases = {
      {"direct client, no header", from("203.0.113.5"), "203.0.113.5"},
      {"direct client forging the header", from("203.0.113.5", {"1.2.3.4"}), "203.0.113.5"},
      {"through a trusted proxy", from("10.1.2.3", {"1.2.3.4"}), "1.2.3.4"},
      {"client's own forgery left of the proxy's entry", from("192.0.2.7", {"6.6.6.6, 1.2.3.4"}), "1.2.3.4"},
      {"two trusted proxies in a row", from("10.0.0.1", {"1.2.3.4, 10.9.9.9"}), "1.2.3.4"},
      {"header given twice", from("10.0.0.1", {"1.2.3.4", "10.9.9.9"}), "1.2.3.4"},
      {"trusted IPv6 loopback", from("::1", {"2001:db8::1"}), "2001:db8::1"},
      {"garbage from a proxy", from("10.0.0.1", {"not an address"}), "10.0.0.1"},
      {"only proxies", from("10.0.0.1", {"10.0.0.2"}), "10.0.0.1"},
      {"trusted proxy without header", from("10.0.0.1"), "10.0.0.1"},
  };
  for (const Case& k : cases) EXPECT_EQ(c.of(k.req), k.client) << k.what;
}

TEST(ClientAddress, RefusesBadProxyLists) {
  // Prefixes end at 32 for IPv4 and 128 for IPv6, octets at 255.
  for (const char* bad : {"x", "10.0.0.0/33", "::1/129", "1.2.3.4/", "1.2.3.4/a", "300.1.1.1"}) {
    ClientAddress c;
    EXPECT_NE(c.trust(bad), "") << bad;
  }
  // An empty list is valid and trusts nobody, not even loopback.
  ClientAddress none;
  EXPECT_EQ(none.trust(""), "");
  EXPECT_EQ(none.of(from("127.0.0.1", {"1.2.3.4"})), "127.0.0.1");
}

}  // namespace

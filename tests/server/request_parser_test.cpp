// The reading of a request head: the same bytes get the same answer however the network cuts them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "request_parser.h"

using scoreserver::RequestLimits;
using scoreserver::RequestParser;

namespace {

constexpr RequestLimits kLimits{256, 8, 64};

// What reading the bytes came to: "done" with the bytes the request took and its body, a refusal
// status, or "waiting" for more.
std::string outcome(std::string_view bytes, size_t piece) {
  RequestParser parser(kLimits);
  std::string pending;
  size_t next = 0, used = 0;
  while (!parser.done() && !parser.failed() && next < bytes.size()) {
    size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - next);
    pending.append(bytes.substr(next, n));
    next += n;
    size_t took = parser.feed(pending);
    used += took;
    pending.erase(0, took);
  }
  if (parser.failed()) return std::to_string(parser.refusalStatus());
  if (parser.done()) return "done " + std::to_string(used) + " body '" + parser.request().body + "'";
  return "waiting";
}

TEST(RequestParser, AnswersTheSameWhetherTheHeadComesWholeOrInPieces) {
  const std::string fields = "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\nF: 6\r\nG: 7\r\nH: 8\r\nI: 9\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {"a plain request", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", "done 33 body ''"},
      {"a body, then the next request", "POST /s HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n\r\n",
       "done 42 body 'abc'"},
      {"a head not yet ended", "GET /health HTTP/1.1\r\nHost: x\r\n", "waiting"},
      // Beast alone refused these at once when whole, but waited for more when they came in pieces.
      {"a bare line feed in a field", "GET / HTTP/1.1\r\nHost: x\nY: z\r\n\r\n", "400"},
      {"a head ended by bare line feeds", "GET / HTTP/1.1\n\n", "400"},
      {"a bare line feed, no end in sight", "GET / HTTP/1.1\r\nHost: x\n", "400"},
      {"a carriage return alone", "GET / HTTP/1.1\r\nHost: x\ry\r\n\r\n", "400"},
      {"a control byte in a field", std::string("GET / HTTP/1.1\r\nHost: \x01x\r\n\r\n"), "400"},
      {"a nul in the target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22), "400"},
      // Beast gave 400 whole (it met the bad line) but 431 in pieces (it met the limit first).
      {"a bad line in a head over the limit", "GET / HTTP/1.1\r\nNo colon\r\nX: " + std::string(300, 'a'), "400"},
      // Beast judged a short version by the bytes after the head, which the pieces did not have yet.
      {"a short version, then a body", "POST /v1/a: 5\r\n\r\nhello", "400"},
      // Beast read a chunk's size line left open (a quote in an extension) as too large in pieces
      // but waited for more when whole; no route takes a body, so a chunked one is refused.
      {"a chunked body", "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "411"},
      {"a chunk's size line left open",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;sf" + std::string(21, '\t') + "=\t\t\"x\r\n\r\n5;sf" +
           std::string(21, '\t') + "=\t\t\tT\t\t\t\th\r\n",
       "411"},
      {"too many fields", "GET / HTTP/1.1\r\n" + fields + "\r\n", "431"},
      {"one field over the limit", "GET / HTTP/1.1\r\nX: " + std::string(300, 'a') + "\r\n\r\n", "431"},
      {"a request line over the limit", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {"a body over the limit", "POST /s HTTP/1.1\r\nContent-Length: 65\r\n\r\n", "413"},
      {"not HTTP", "HELLO\r\n\r\n", "400"},
      {"a tab and obs-text in a value", "GET / HTTP/1.1\r\nX: a\tb \xc3\xa9\r\n\r\n", "done 29 body ''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.bytes, 0), c.want) << c.what << ", whole";
    for (size_t piece : {1, 2, 3, 5, 16})
      EXPECT_EQ(outcome(c.bytes, piece), c.want) << c.what << ", in pieces of " << piece;
  }
}

}  // namespace

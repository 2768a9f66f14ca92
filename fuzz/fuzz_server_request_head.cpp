// Fuzzes the score server's reading of a request head and body (RequestParser over Boost.Beast's
// parser) with arbitrary bytes, cut into pieces as a network would deliver them: the first byte
// chooses the piece size. Checks that it never takes more than offered, that it either reads a
// request within its limits or refuses with one of its statuses, and that bytes read in pieces come
// to the same as the whole bytes: the same request, or the same refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "request_parser.h"

using namespace scoreserver;

namespace {

constexpr RequestLimits kLimits{1024, 16, 256};  // small, so that inputs reach every limit

struct Outcome {
  bool done = false;
  int refusal = 0;
  size_t used = 0;
  HttpRequest request;
};

// Offers the bytes in pieces of `piece` bytes (0: all at once), keeping what was not used as the
// server does, until the parser is done, refuses, or the bytes run out.
Outcome read(std::string_view bytes, size_t piece) {
  Outcome out;
  RequestParser parser(kLimits);
  std::string pending;
  size_t next = 0;
  while (!parser.done() && !parser.failed() && next < bytes.size()) {
    size_t n = piece == 0 ? bytes.size() - next : std::min(piece, bytes.size() - next);
    pending.append(bytes.substr(next, n));
    next += n;
    size_t used = parser.feed(pending);
    FUZZ_CHECK(used <= pending.size());
    out.used += used;
    pending.erase(0, used);
  }
  out.done = parser.done();
  out.refusal = parser.failed() ? parser.refusalStatus() : 0;
  if (out.done) out.request = parser.request();
  FUZZ_CHECK(!(out.done && parser.failed()));
  if (parser.failed()) {
    FUZZ_CHECK(out.refusal == 400 || out.refusal == 411 || out.refusal == 413 || out.refusal == 414 ||
               out.refusal == 431);
    FUZZ_CHECK(parser.refusalText() && *parser.refusalText());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = data[0] % 17;  // 0 = whole
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Outcome pieces = read(bytes, piece);
  if (pieces.done) {
    const HttpRequest& r = pieces.request;
    FUZZ_CHECK(r.headers.size() <= kLimits.maxHeaders);
    FUZZ_CHECK(r.body.size() <= kLimits.maxBodyBytes);
    FUZZ_CHECK(r.method.size() + r.path.size() + r.rawQuery.size() <= kLimits.maxHeadBytes);
    FUZZ_CHECK(r.version == 10 || r.version == 11);
    FUZZ_CHECK(r.path.find('?') == std::string::npos);
  }
  // The bytes decide the outcome, not how they were cut: read, refused with the same status, or
  // still waiting for more.
  Outcome whole = read(bytes, 0);
  FUZZ_CHECK(whole.done == pieces.done && whole.refusal == pieces.refusal);
  if (whole.done) {
    FUZZ_CHECK(whole.used == pieces.used);
    FUZZ_CHECK(whole.request.method == pieces.request.method && whole.request.path == pieces.request.path &&
               whole.request.rawQuery == pieces.request.rawQuery && whole.request.body == pieces.request.body &&
               whole.request.headers == pieces.request.headers && whole.request.version == pieces.request.version);
  }
  return 0;
}

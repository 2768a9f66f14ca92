/*
 * Packs a list's identity and a row's rank key into URL-safe text and reads it back. encodeCursor
 * joins seven numbers with dots behind a format mark and encodes the bytes; decodeCursor undoes
 * both steps and checks count and ranges, giving nothing on a mismatch. The order of the numbers
 * must stay the same in both.
 */
#include "cursor.h"

#include <charconv>
#include <vector>

namespace scoreserver {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// "c1" becomes "YzE": two full groups of 6 bits, then the last 4 bits filled up with zeros.
std::string toBase64Url(std::string_view bytes) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kAlphabet[(bits >> held) & 63];
    }
  }
  if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
  return out;
}

std::optional<std::string> fromBase64Url(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    // The length 64 leaves out the array's closing NUL, which would otherwise count as a digit.
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(at - kAlphabet);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

}  // namespace

// The plain text is "c1.APPID.TYPE.KIND.WKEY.SCORE.ATMS.SUBID" (c1: the cursor's format).
std::string encodeCursor(const PageCursor& c) {
  std::string plain = "c1";
  for (int64_t v : {int64_t(c.board.appid), int64_t(c.board.type), int64_t(static_cast<int>(c.board.window)),
                    c.board.key, c.after.score, c.after.atMs, c.after.subId})
    plain += "." + std::to_string(v);
  return toBase64Url(plain);
}

std::optional<PageCursor> decodeCursor(std::string_view text) {
  // Seven numbers of 20 characters make 2 + 7 * 21 = 149 bytes, or 199 characters, so the limit
  // cuts off no encoded cursor.
  if (text.empty() || text.size() > 200) return std::nullopt;
  auto plain = fromBase64Url(text);
  if (!plain || plain->rfind("c1.", 0) != 0) return std::nullopt;
  std::vector<int64_t> v;
  const char* p = plain->data() + 3;
  const char* end = plain->data() + plain->size();
  // p == end is let in so that a trailing dot fails in from_chars; after a last number p is end +
  // 1.
  while (p <= end) {
    int64_t n = 0;
    auto [next, ec] = std::from_chars(p, end, n);
    if (ec != std::errc() || (next != end && *next != '.')) return std::nullopt;
    v.push_back(n);
    p = next + 1;
  }
  if (v.size() != 7 || v[0] < 1 || v[0] > 2147483647 || v[1] < 1 || v[1] > 99 || v[2] < 0 || v[2] > 2)
    return std::nullopt;
  PageCursor c;
  c.board = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<Window>(v[2]), v[3]};
  c.after = {v[4], v[5], v[6]};
  return c;
}

}  // namespace scoreserver

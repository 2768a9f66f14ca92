/*
 * Turns key and value pairs into the text of a request target and back, working on raw bytes.
 * Building encodes each key and value before "&" and "=" are added, and parsing cuts at those
 * characters before it decodes, so an encoded "&" inside a value does not split a pair. No state
 * is kept between calls.
 */
#include "protocol/query.h"

namespace protocol {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string percentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index before
    // kHex. Byte 0xC3 gives 12 and 3, hence "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4", i + 2 equals the size, so decoding stops
    // before reading past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
    i += 2;
  }
  return out;
}

std::string buildQuery(const Query& pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.push_back('&');
    out += percentEncode(pairs[i].first);
    out.push_back('=');
    out += percentEncode(pairs[i].second);
  }
  return out;
}

ParsedQuery parseQuery(std::string_view query) {
  ParsedQuery result;
  size_t start = 0;
  // The last part sets start to size + 1, which ends the loop. An empty query makes one pass,
  // skips its empty part and succeeds without pairs.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // Only the first "=" divides, so "k=a=b" has the value "a=b".
    size_t eq = part.find('=');
    std::string_view rawKey = part.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    auto key = percentDecode(rawKey);
    auto value = percentDecode(rawValue);
    if (!key || !value) {
      // The whole query fails: none of the pairs before the bad escape are handed on.
      result.pairs.clear();
      result.error = !key ? "malformed percent escape in a key" : "malformed percent escape in a value";
      return result;
    }
    result.pairs.emplace_back(std::move(*key), std::move(*value));
  }
  result.ok = true;
  return result;
}

std::string buildTarget(std::string_view path, const Query& pairs) {
  std::string out(path);
  if (!pairs.empty()) {
    out.push_back('?');
    out += buildQuery(pairs);
  }
  return out;
}

}  // namespace protocol

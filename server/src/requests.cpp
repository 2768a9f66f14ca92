/*
 * Turns the raw query string of a list request or a submission into typed numbers and cleaned
 * text, or into a refusal with an HTTP status. A request passes checkKeys for its length and keys,
 * then wholeNumber for its numbers, and a submission goes on to cleanText and hasVisible for its
 * texts. The first failing check decides the answer, so callers must look at the refusal before
 * reading any other field. No state is kept between calls.
 */
#include "requests.h"

#include "protocol/query.h"
#include "protocol/scorelist.h"

namespace scoreserver {
namespace {

// Decodes one UTF-8 sequence at text[i]; gives its length, or 0 when malformed.
size_t utf8Length(std::string_view text, size_t i, uint32_t& cp) {
  // Read as unsigned, because where plain char is signed a lead byte such as 0xC3 would be
  // negative, compare below 0x80 and pass for ASCII.
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = b(i);
  size_t len;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    // min is the smallest code point that needs this length. For the euro sign, E2 82 AC, cp grows
    // from 0x2 to 0x82 to 0x20AC, which is above 0x800 and so accepted.
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes with no bounds check of its own.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // C0 AA decodes to 0x2A, the asterisk, but is below its min of 0x80 and so refused. cleanText
  // relies on this, since it looks for separators only among one-byte characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Characters with no visible form of their own, removed like control characters: the format
// characters (Unicode's general category Cf: soft hyphen, zero-width space and joiners, the
// byte-order mark, left-to-right and right-to-left marks, embeddings, overrides and isolates,
// invisible operators, tags, ...), the other default-ignorable code points (variation selectors,
// Hangul fillers, ...) and the line and paragraph separators. Ranges from Unicode 15.1.
bool isInvisible(uint32_t cp) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& r : kRanges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// White space of any script, and the blank braille pattern: taking room but showing nothing.
bool isBlank(uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0x2800;
}

}  // namespace

// Empty text passes, so an empty value gets through checkQuery and is left to the number and name
// checks.
bool isUtf8(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8Length(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Works on whole characters, so the cut to maxChars cannot split a UTF-8 sequence. The pieces are
// views into text and are joined only at the end.
std::string cleanText(std::string_view text, size_t maxChars) {
  // Keep the characters that may stand in a list field.
  std::vector<std::string_view> chars;
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8Length(text, i, cp);
    if (n == 0) {  // not UTF-8: callers check first; drop the byte rather than keep it
      ++i;
      continue;
    }
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || isInvisible(cp);
    // Without n == 1 the cast to char could make a larger code point look like a separator: U+012A
    // would shrink to 0x2A, the asterisk.
    bool separator = n == 1 && protocol::isSeparator(static_cast<char>(cp));
    if (!control && !separator) chars.push_back(text.substr(i, n));
    i += n;
  }
  // Only U+0020 is trimmed here; other blanks stay in the text.
  size_t begin = 0, end = chars.size();
  while (begin < end && chars[begin] == " ") ++begin;
  while (end > begin && chars[end - 1] == " ") --end;
  // Leading spaces are gone by now and use up none of maxChars. The cut can leave a new space at
  // the end, hence the second trim: "ab cd" cut to 3 is "ab " and becomes "ab".
  if (end - begin > maxChars) end = begin + maxChars;
  while (end > begin && chars[end - 1] == " ") --end;
  std::string out;
  for (size_t k = begin; k < end; ++k) out += chars[k];
  return out;
}

bool hasVisible(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8Length(text, i, cp);
    if (n == 0) return false;
    if (!isBlank(cp) && !isInvisible(cp) && !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return true;
    i += n;
  }
  return false;
}

std::optional<int64_t> wholeNumber(std::string_view text, int64_t lo, int64_t hi) {
  // Ten digits are enough for 2147483647, and even 9999999999 fits in int64_t, so the loop cannot
  // overflow. Leading zeros count towards the ten: 0000000007 gives 7, one more zero is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

CheckedQuery checkQuery(std::string_view rawQuery, const std::vector<std::string>& expected, bool optional) {
  CheckedQuery out;
  protocol::ParsedQuery parsed = protocol::parseQuery(rawQuery);
  if (!parsed.ok) {
    out.error = parsed.error;
    return out;
  }
  for (auto& [key, value] : parsed.pairs) {
    bool wanted = false;
    for (const auto& e : expected) wanted = wanted || e == key;
    // Skipped before the checks below, so an unexpected key may repeat or hold bytes that are not
    // UTF-8, and the key named in those errors comes from expected, not from the client's own
    // wording.
    if (!wanted) continue;
    if (out.values.count(key)) {
      out.error = "repeated key " + key;
      return out;
    }
    if (!isUtf8(value)) {
      out.error = "value of " + key + " is not UTF-8";
      return out;
    }
    out.values.emplace(key, std::move(value));
  }
  for (const auto& e : expected) {
    if (!optional && !out.values.count(e)) {
      out.error = "missing key " + e;
      out.values.clear();
      return out;
    }
  }
  return out;
}

namespace {

// The keys of a request checked, or the refusal for its length or keys.
std::optional<Refusal> checkKeys(std::string_view rawQuery, size_t maxQueryBytes, const std::vector<std::string>& keys,
                                 CheckedQuery& out) {
  // Measured on the raw query, before percent escapes are decoded, so an overlong query is never
  // parsed.
  if (rawQuery.size() > maxQueryBytes) return Refusal{414, "query too long\n"};
  out = checkQuery(rawQuery, keys);
  if (!out.error.empty()) return Refusal{400, out.error + "\n"};
  return std::nullopt;
}

const char* kBadAppId = "appid must be a whole number from 1 to 2147483647\n";
const char* kBadType = "type must be a whole number from 1 to 99\n";

}  // namespace

ListRequest checkListRequest(std::string_view rawQuery, size_t maxQueryBytes) {
  ListRequest out;
  CheckedQuery q;
  out.refusal = checkKeys(rawQuery, maxQueryBytes, protocol::kListKeys, q);
  if (out.refusal) return out;
  // A key absent from values would be created empty by operator[] and then refused by wholeNumber.
  // When several numbers are bad, only the first in the order below is reported.
  auto appid = wholeNumber(q.values["appid"], 1, kMaxAppId);
  auto type = wholeNumber(q.values["type"], 1, kMaxType);
  auto oldscore = wholeNumber(q.values["oldscore"], 0, kMaxScore);
  if (!appid) out.refusal = Refusal{400, kBadAppId};
  else if (!type) out.refusal = Refusal{400, kBadType};
  else if (!oldscore) out.refusal = Refusal{400, "oldscore must be a whole number from 0 to 999999999\n"};
  if (out.refusal) return out;
  // The range check makes this narrowing lossless, as kMaxAppId is the largest 32-bit signed
  // value.
  out.appid = static_cast<int>(*appid);
  out.type = static_cast<int>(*type);
  out.oldscore = *oldscore;
  return out;
}

SubmitRequest checkSubmitRequest(std::string_view rawQuery, size_t maxQueryBytes, size_t maxNameLength) {
  SubmitRequest out;
  CheckedQuery q;
  out.refusal = checkKeys(rawQuery, maxQueryBytes, protocol::kSubmitKeys, q);
  if (out.refusal) return out;
  auto appid = wholeNumber(q.values["appid"], 1, kMaxAppId);
  auto type = wholeNumber(q.values["type"], 1, kMaxType);
  auto score = wholeNumber(q.values["score"], 0, kMaxScore);
  if (!appid) out.refusal = Refusal{400, kBadAppId};
  else if (!type) out.refusal = Refusal{400, kBadType};
  else if (!score) out.refusal = Refusal{400, "score must be a whole number from 0 to 999999999\n"};
  if (out.refusal) return out;
  Submission& s = out.submission;
  s.appid = static_cast<int>(*appid);
  s.type = static_cast<int>(*type);
  s.score = *score;
  s.name = cleanText(q.values["username"], maxNameLength);
  if (s.name.empty()) {
    out.refusal = Refusal{400, "username is empty\n"};
    return out;
  }
  // A name made only of ideographic spaces survives cleanText and is not empty, so it needs this
  // test of its own.
  if (!hasVisible(s.name)) {
    out.refusal = Refusal{400, "username has nothing visible\n"};
    return out;
  }
  // Unlike the name, these may end up empty without a refusal.
  s.platform = cleanText(q.values["platform"], kMaxDeviceText);
  s.device = cleanText(q.values["devicename"], kMaxDeviceText);
  s.resolution = cleanText(q.values["resolution"], kMaxDeviceText);
  return out;
}

}  // namespace scoreserver

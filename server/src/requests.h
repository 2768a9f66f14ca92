// Checking what a client sent. Every query value is untrusted: numbers must be plain whole numbers
// in range, text must be UTF-8, and a player name is cleaned so that it can never break the list
// format for other players.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"

namespace scoreserver {

// Largest accepted score, "oldscore" included.
inline constexpr int64_t kMaxScore = 999999999;
// Largest accepted "appid"; "type" runs from 1 to kMaxType.
inline constexpr int64_t kMaxAppId = 2147483647;
inline constexpr int64_t kMaxType = 99;
// Longest kept device text (platform, device name, resolution), in characters.
inline constexpr size_t kMaxDeviceText = 64;

// The decoded values of the expected keys, or the reason the query is refused.
struct CheckedQuery {
  std::map<std::string, std::string> values;
  std::string error;  // non-empty when refused; a fixed text that never echoes input
};

// Parses a raw query string and keeps the values of the expected keys. Refuses malformed percent
// escapes, a repeated expected key, a missing one (unless they are optional), and values that are not
// UTF-8. Other keys are ignored.
CheckedQuery checkQuery(std::string_view rawQuery, const std::vector<std::string>& expected, bool optional = false);

// A whole number in [lo, hi] written as plain decimal digits (no sign, no spaces, at most 10).
std::optional<int64_t> wholeNumber(std::string_view text, int64_t lo, int64_t hi);

// True when text is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool isUtf8(std::string_view text);

// Removes control characters (U+0000..U+001F, U+007F..U+009F), characters with no visible form
// (format characters such as zero-width spaces and joiners, the byte-order mark and the
// bidirectional marks, embeddings, overrides and isolates; variation selectors, Hangul fillers,
// line and paragraph separators) and the list separators ("*", "~", "#", "|"), trims spaces at both
// ends, and cuts to maxChars characters. Input must be UTF-8.
std::string cleanText(std::string_view text, size_t maxChars);

// True when UTF-8 text holds at least one character that shows: not only white space of any kind
// (the ideographic space, no-break spaces, ...) or the blank braille pattern.
bool hasVisible(std::string_view text);

// Why a request is refused: the HTTP status and a fixed text that never echoes input.
struct Refusal {
  int status = 400;
  std::string text;
};

// A checked list request: the numbers it names, or the refusal.
struct ListRequest {
  std::optional<Refusal> refusal;
  int appid = 0;
  int type = 0;
  int64_t oldscore = 0;
};

// Checks the raw query of a list request (text after "?"): at most maxQueryBytes bytes (else 414),
// the three list keys once each, appid, type and oldscore in range (else 400).
ListRequest checkListRequest(std::string_view rawQuery, size_t maxQueryBytes);

// A checked submission: the cleaned record to store (its time fields unset), or the refusal.
struct SubmitRequest {
  std::optional<Refusal> refusal;
  Submission submission;
};

// Checks the raw query of a submission: length and keys as for a list, appid, type and score in
// range, a name that is not empty once cleaned (cut to maxNameLength characters), device texts
// cleaned and cut to kMaxDeviceText.
SubmitRequest checkSubmitRequest(std::string_view rawQuery, size_t maxQueryBytes, size_t maxNameLength);

}  // namespace scoreserver

// Fuzzes the protocol library as the game and the server use it on outside input: strict percent
// decoding, query parsing, the score list parser and splitFields, and the round trips that the
// game and server rely on (encode/decode, build/parse of a query, write/parse of a list).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/query.h"
#include "protocol/scorelist.h"

using namespace protocol;

namespace {

bool hasSeparator(const std::string& s) {
  for (char c : s)
    if (isSeparator(c)) return true;
  return false;
}

// The input cut at "\n" into up to four texts (head, name, label, rest), for the round trips.
std::vector<std::string> pieces(std::string_view in) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() < 8) {
    size_t nl = in.find('\n', start);
    out.emplace_back(in.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // Decoding: strict, and every success decodes to what encoding it gives back.
  auto decoded = percentDecode(in);
  if (decoded) FUZZ_CHECK(percentDecode(percentEncode(*decoded)) == decoded);
  auto again = percentDecode(percentEncode(in));
  FUZZ_CHECK(again && *again == in);

  // Parsing a query: pairs of decoded bytes, and building them again parses to the same pairs
  // (empty parts are skipped, so only pairs with a non-empty key or value survive; "=" stays).
  ParsedQuery q = parseQuery(in);
  if (q.ok) {
    FUZZ_CHECK(q.error.empty());
    ParsedQuery back = parseQuery(buildQuery(q.pairs));
    FUZZ_CHECK(back.ok && back.pairs == q.pairs);
  } else {
    FUZZ_CHECK(!q.error.empty() && q.pairs.empty());
  }

  // The body parser never refuses and never yields a separator or an empty field.
  ParsedScoreList list = parseScoreList(in);
  // The head is split off at "*" (and "|") only: "~" and "#" may stand in it.
  FUZZ_CHECK(list.head.find(kHeadSeparator) == std::string::npos && list.head.find(kAnySeparator) == std::string::npos);
  for (auto& e : list.entries) {  // an entry of separators only has no fields; readers allow that
    for (auto& f : e) FUZZ_CHECK(!f.empty() && !hasSeparator(f));
  }
  if (list.head.empty()) FUZZ_CHECK(list.entries.empty());
  for (char sep : {kHeadSeparator, kEntrySeparator, kFieldSeparator, kAnySeparator, 'a', '\0'})
    for (auto& f : splitFields(in, sep)) FUZZ_CHECK(!f.empty() && f.find(sep) == std::string::npos);

  // What the server writes, from any names and labels, the game reads back field for field.
  auto p = pieces(in);
  std::vector<ScoreRow> rows;
  for (size_t i = 1; i + 1 < p.size(); i += 2)
    rows.push_back({p[i], p[i + 1], static_cast<long long>(p[i].size()) * 7 - 3});
  ParsedScoreList read = parseScoreList(writeScoreList(p[0], rows));
  std::string head = stripSeparators(p[0]);
  FUZZ_CHECK(read.head == (head.empty() ? "-" : head));
  FUZZ_CHECK(read.entries.size() == rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string name = stripSeparators(rows[i].name), label = stripSeparators(rows[i].label);
    FUZZ_CHECK(read.entries[i].size() == 3);
    FUZZ_CHECK(read.entries[i][0] == (name.empty() ? "-" : name));
    FUZZ_CHECK(read.entries[i][1] == (label.empty() ? "-" : label));
    FUZZ_CHECK(read.entries[i][2] == std::to_string(rows[i].score));
  }
  return 0;
}

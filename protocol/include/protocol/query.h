// Query strings of the score protocol: the four request paths, the keys each request carries, and
// RFC 3986 percent-encoding of query values. Encoding keeps exactly the unreserved set (letters,
// digits, "-", ".", "_", "~"); every other byte, space included, becomes "%XX". Decoding is strict:
// a "%" not followed by two hexadecimal digits is reported, never guessed at, and "+" stays "+".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protocol {

// Paths of the four requests, below the server's base address.
inline constexpr const char* kAllTimePath = "/api/getphone/getscore.php";
inline constexpr const char* kDailyPath = "/api/getphone/getscore2.php";
inline constexpr const char* kWeeklyPath = "/api/getphone/getscore3.php";
inline constexpr const char* kSubmitPath = "/api/getphone/sendscore.php";

// Query keys of the three list requests, in the order the game sends them.
inline const std::vector<std::string> kListKeys = {"appid", "type", "oldscore"};
// Query keys of the submission, in the order the game sends them.
inline const std::vector<std::string> kSubmitKeys = {"appid", "type",     "username",   "score",     "phone",
                                                     "telco", "platform", "devicename", "resolution"};

// One key and its (unencoded) value; a query is a list of them in order.
using QueryPair = std::pair<std::string, std::string>;
using Query = std::vector<QueryPair>;

// Percent-encodes bytes for a query component: unreserved characters stay, every other byte
// (space included) becomes "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view bytes);

// Decodes "%XX" escapes (either case of hex digit). Gives nothing when a "%" is not followed by two
// hexadecimal digits. "+" is left as "+". The result is raw bytes and need not be UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Builds "k1=v1&k2=v2..." with keys and values percent-encoded, no "&" at the end. An empty value
// gives "key=".
std::string buildQuery(const Query& pairs);

// Outcome of parsing a query string: the pairs in order (repeats kept), or an error text.
struct ParsedQuery {
  bool ok = false;
  Query pairs;
  std::string error;  // short reason when !ok, e.g. "malformed percent escape in value of 'type'"
};

// Parses the text after "?" (without the "?"). Parts are split at "&"; empty parts (from "&&" or a
// trailing "&") are skipped; a part without "=" is a key with an empty value; key and value are
// percent-decoded strictly. Any malformed escape makes the whole query fail.
ParsedQuery parseQuery(std::string_view query);

// Joins a path and a query: "path?query", or just the path when the query is empty.
std::string buildTarget(std::string_view path, const Query& pairs);

}  // namespace protocol

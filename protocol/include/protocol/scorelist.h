// The score list body that answers the three list requests: a head, "*", then entries separated by
// "~", each entry three fields separated by "#" (name, the text shown in front of the name, score).
// "|" separates at every level as well. The game reads a body only through parseScoreList, which
// never refuses a body: the split rule alone decides what a malformed body yields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Field separators of the body. "|" is a separator at every level besides the level's own.
inline constexpr char kHeadSeparator = '*';
inline constexpr char kEntrySeparator = '~';
inline constexpr char kFieldSeparator = '#';
inline constexpr char kAnySeparator = '|';

// The most rows a list holds (the server sends at most this many), and the longest body the game
// takes for a list: 1,000 rows with 32-character names take at most about 160 KB even when every
// character is four bytes of UTF-8, so this leaves room.
inline constexpr size_t kMaxListRows = 1000;
inline constexpr size_t kMaxListBodyBytes = 256 * 1024;

// True for the four characters that may never occur inside a head or a field.
bool isSeparator(char c);

// Copy of text with every separator character ("*", "~", "#", "|") removed.
std::string stripSeparators(std::string_view text);

// The fields of text: its maximal runs of characters that are neither separator nor "|", in order.
// Empty runs give no field, so separators in a row count as one and leading/trailing ones give
// nothing.
std::vector<std::string> splitFields(std::string_view text, char separator);

// One row of a list as the server writes it.
struct ScoreRow {
  std::string name;     // field 1: the player's name
  std::string label;    // field 2: text shown in front of the name (the server writes the rank)
  long long score = 0;  // field 3
};

// Writes "head*name#label#score~name#label#score...". Separator characters are removed from the
// head and from every name and label so that no row can break the format; an empty head becomes
// "-" because the head must be non-empty.
std::string writeScoreList(std::string_view head, const std::vector<ScoreRow>& rows);

// A body as the game reads it: the head and each entry's fields (usually name, label, score).
struct ParsedScoreList {
  std::string head;
  std::vector<std::vector<std::string>> entries;
};

// The game's parse rule: split at "*": the first field is the head, the second the entry text,
// later fields are ignored and without a second field there are no entries; split the entry text
// at "~" into entries and each entry at "#" into its fields.
ParsedScoreList parseScoreList(std::string_view body);

}  // namespace protocol

/*
 * Writes score lists as separated text and splits such text back into a head and entries. The
 * writer cleans each text field before adding separators, because the reader drops empty fields
 * and cannot tell a separator that was part of a name from a real one.
 */
#include "protocol/scorelist.h"

namespace protocol {

bool isSeparator(char c) {
  return c == kHeadSeparator || c == kEntrySeparator || c == kFieldSeparator || c == kAnySeparator;
}

std::string stripSeparators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!isSeparator(c)) out.push_back(c);
  return out;
}

std::vector<std::string> splitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t i = 0;
  // Each pass skips a run of separators, then takes the run of other characters. "~a~~b|c~" split
  // at "~" gives a, b and c; the last pass finds nothing after the final "~" and adds no field.
  while (i < text.size()) {
    while (i < text.size() && (text[i] == separator || text[i] == kAnySeparator)) ++i;
    size_t begin = i;
    while (i < text.size() && text[i] != separator && text[i] != kAnySeparator) ++i;
    if (i > begin) fields.emplace_back(text.substr(begin, i - begin));
  }
  return fields;
}

namespace {

// A field that stays one field: separators removed, and never empty (an empty field would shift
// the fields after it when the game splits the entry).
std::string safeField(std::string_view text) {
  std::string out = stripSeparators(text);
  if (out.empty()) out = "-";
  return out;
}

}  // namespace

std::string writeScoreList(std::string_view head, const std::vector<ScoreRow>& rows) {
  // With an empty head, "*Ann#1#50" would be read as the head "Ann#1#50" and no entries.
  std::string out = safeField(head);
  out.push_back(kHeadSeparator);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(kEntrySeparator);
    out += safeField(rows[i].name);
    out.push_back(kFieldSeparator);
    out += safeField(rows[i].label);
    out.push_back(kFieldSeparator);
    out += std::to_string(rows[i].score);
  }
  return out;
}

ParsedScoreList parseScoreList(std::string_view body) {
  ParsedScoreList list;
  std::vector<std::string> parts = splitFields(body, kHeadSeparator);
  if (!parts.empty()) list.head = parts[0];
  if (parts.size() < 2) return list;
  for (const std::string& entry : splitFields(parts[1], kEntrySeparator))
    list.entries.push_back(splitFields(entry, kFieldSeparator));
  return list;
}

}  // namespace protocol

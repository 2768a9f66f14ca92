// Unit tests of the protocol library: percent-encoding, query strings, and the score list body as
// the game splits it.
#include <gtest/gtest.h>

#include "protocol/query.h"
#include "protocol/scorelist.h"

using protocol::ParsedScoreList;
using Fields = std::vector<std::string>;
using Entries = std::vector<Fields>;

// Letters, digits and "-._~" pass through; any other byte becomes "%" and two uppercase hex
// digits. A space is %20, not "+", and a UTF-8 letter of two bytes gives two escapes.
TEST(PercentEncode, KeepsExactlyTheUnreservedSet) {
  struct Case {
    std::string in, out;
  };
  // The case with a nul byte passes its length, because a string built from the bare literal would
  // end at the nul.
  const Case cases[] = {
      {"", ""},
      {"ABCxyz019-._~", "ABCxyz019-._~"},
      {"JOHN DOE", "JOHN%20DOE"},
      {"a+b", "a%2Bb"},
      {"1080x1920", "1080x1920"},
      {"*~#|", "%2A~%23%7C"},
      {"%&=?/", "%25%26%3D%3F%2F"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F", 2), "%00%7F"},
      {"iPhone OS", "iPhone%20OS"},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol::percentEncode(c.in), c.out) << c.in;
}

// Hex digits may be of either case and "+" stays a plus. Each "%" needs two hex digits after it:
// "%%41" fails because the second "%" is not one, although "%41" alone would decode.
TEST(PercentDecode, DecodesStrictlyAndReportsMalformedEscapes) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {
      {"", true, ""},
      {"JOHN%20DOE", true, "JOHN DOE"},
      {"a+b", true, "a+b"},
      {"%c3%A9", true, "\xC3\xA9"},
      {"%00", true, std::string(1, '\0')},
      {"%", false, ""},
      {"abc%", false, ""},
      {"%4", false, ""},
      {"%G0", false, ""},
      {"%0G", false, ""},
      {"%%41", false, ""},
      {"100%25", true, "100%"},
  };
  for (const Case& c : cases) {
    auto got = protocol::percentDecode(c.in);
    // An assertion, not an expectation: the value is read below only once it is known to exist.
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
}

TEST(PercentCoding, RoundTripsEveryByte) {
  std::string all;
  // The counter is an int because a char cannot reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(protocol::percentDecode(protocol::percentEncode(all)), all);
}

// Pairs keep the order given, and an empty value still writes its key and "=", as in "phone=".
TEST(Query, BuildsTheGamesSubmissionForm) {
  protocol::Query q = {{"appid", "50003"},    {"type", "2"},          {"username", "JOHN DOE"},
                       {"score", "17"},       {"phone", ""},          {"telco", ""},
                       {"platform", "Linux"}, {"devicename", "PC 1"}, {"resolution", "1920x1080"}};
  EXPECT_EQ(protocol::buildTarget(protocol::kSubmitPath, q),
            "/api/getphone/sendscore.php?appid=50003&type=2&username=JOHN%20DOE&score=17&phone=&telco="
            "&platform=Linux&devicename=PC%201&resolution=1920x1080");
  // With no pairs there is no "?" either.
  EXPECT_EQ(protocol::buildTarget("/p", {}), "/p");
}

// Parts are cut at "&" and then at their first "=", so "a=x=y" gives the value "x=y". Empty parts
// are skipped, a key without "=" gets an empty value, and escapes are decoded in keys as well as
// values.
TEST(Query, ParsesPartsInOrderAndKeepsRepeats) {
  struct Case {
    std::string in;
    bool ok;
    protocol::Query pairs;
  };
  const Case cases[] = {
      {"", true, {}},
      {"appid=50003&type=1&oldscore=0", true, {{"appid", "50003"}, {"type", "1"}, {"oldscore", "0"}}},
      {"phone=&telco=", true, {{"phone", ""}, {"telco", ""}}},
      {"phone", true, {{"phone", ""}}},
      {"a=1&&b=2&", true, {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", true, {{"a", "1"}, {"a", "2"}}},
      {"a=x=y", true, {{"a", "x=y"}}},
      {"user%6Eame=A%20B", true, {{"username", "A B"}}},
      {"a=%zz", false, {}},
      {"a%=1", false, {}},
      {"a=1&b=%", false, {}},
      {"appid=50003&type=1&username=%E", false, {}},
  };
  for (const Case& c : cases) {
    auto got = protocol::parseQuery(c.in);
    ASSERT_EQ(got.ok, c.ok) << c.in;
    // A refused query gives no pairs at all, not the ones before the bad escape.
    EXPECT_EQ(got.pairs, c.pairs) << c.in;
    // The error text is empty exactly when the query was accepted.
    EXPECT_EQ(got.error.empty(), c.ok) << c.in;
  }
}

// "|" separates whatever sep is, so "a|b~c" cut at "~" gives three fields. Separators at the ends
// or in a row add no empty field, and text made only of separators gives none.
TEST(SplitFields, TakesMaximalRunsOfNonSeparators) {
  struct Case {
    std::string text;
    char sep;
    Fields out;
  };
  const Case cases[] = {
      {"", '~', {}},
      {"~~~", '~', {}},
      {"a~b~c", '~', {"a", "b", "c"}},
      {"~a~~b~", '~', {"a", "b"}},
      {"a|b~c", '~', {"a", "b", "c"}},
      {"||a||", '#', {"a"}},
      {"a#b", '~', {"a#b"}},
      {"no separators", '*', {"no separators"}},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol::splitFields(c.text, c.sep), c.out) << c.text;
}

// The body is cut at "*" or "|" into a head and an entry text, the entry text at "~" or "|" into
// entries, and each entry at "#" or "|" into fields. In "h*A|1#10~B#2|9" the first cut gives h, A,
// "1#10~B#2" and 9; only the first two are used, which leaves one entry with the field A.
TEST(ParseScoreList, FollowsTheGamesRuleOnEveryEdge) {
  struct Case {
    std::string body;
    std::string head;
    Entries entries;
  };
  const Case cases[] = {
      {"", "", {}},
      {"just a head", "just a head", {}},
      {"head*", "head", {}},
      {"head*A#1#10~B#2#9", "head", {{"A", "1", "10"}, {"B", "2", "9"}}},
      // Empty head: the entry text becomes the head and there are no entries.
      {"*A#1#10", "A#1#10", {}},
      // A second "*" loses whatever follows it.
      {"h*A#1#10*B#2#9", "h", {{"A", "1", "10"}}},
      // Trailing and doubled "~" give no empty entry.
      {"h*A#1#10~~B#2#9~", "h", {{"A", "1", "10"}, {"B", "2", "9"}}},
      // An empty field moves the following ones forward.
      {"h*A##10", "h", {{"A", "10"}}},
      // "|" splits at every level.
      {"h|A#1#10", "h", {{"A", "1", "10"}}},
      // ... including the top level, so a "|" inside the entry text ends it there.
      {"h*A|1#10~B#2|9", "h", {{"A"}}},
      {"h*A#1|2#10", "h", {{"A", "1"}}},
  };
  for (const Case& c : cases) {
    ParsedScoreList got = protocol::parseScoreList(c.body);
    EXPECT_EQ(got.head, c.head) << c.body;
    EXPECT_EQ(got.entries, c.entries) << c.body;
  }
}

// The writer drops the four separators from names and head, so "AL*I~C#E|" becomes ALICE. A name
// with nothing left becomes "-", because an empty field would vanish on reading and move the rank
// into its place.
TEST(WriteScoreList, NeverLetsAFieldBreakTheFormat) {
  std::vector<protocol::ScoreRow> rows = {{"AL*I~C#E|", "1", 30}, {"BOB", "2", 20}, {"*~#|", "3", 10}};
  std::string body = protocol::writeScoreList("top*list", rows);
  EXPECT_EQ(body, "toplist*ALICE#1#30~BOB#2#20~-#3#10");
  // Reading the body back shows that every row keeps its three fields.
  ParsedScoreList parsed = protocol::parseScoreList(body);
  EXPECT_EQ(parsed.head, "toplist");
  EXPECT_EQ(parsed.entries, (Entries{{"ALICE", "1", "30"}, {"BOB", "2", "20"}, {"-", "3", "10"}}));
  // An empty head is written as "-" too: with nothing before the "*", the reader would take the
  // entry text as the head.
  EXPECT_EQ(protocol::writeScoreList("", {}), "-*");
  EXPECT_EQ(protocol::parseScoreList("-*").entries.size(), 0u);
}

// Black-box tests of the JSON API and the page's files, on the real scoreserver over HTTP, against
// SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "server_fixture.h"

using nlohmann::json;

namespace {

struct Row {
  int64_t rank;
  std::string name;
  int64_t score;
  bool operator==(const Row& o) const { return rank == o.rank && name == o.name && score == o.score; }
};
using Rows = std::vector<Row>;

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.rank << " " << r.name << " " << r.score << "}";
}

// The rows of an answer in the game's list shape (name, rank, score), for comparing with a list.
Entries asEntries(const Rows& rows) {
  Entries out;
  for (const Row& r : rows) out.push_back({r.name, std::to_string(r.rank), std::to_string(r.score)});
  return out;
}

std::vector<std::string> namesOf(const Rows& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.name);
  return out;
}

class ApiTest : public ScoreServerTest {
 protected:
  // The --clock-offset flag that sets the server's clock to noon of today (plus days), so a test
  // run across midnight sees the same days.
  static std::vector<std::string> atNoon(int64_t days = 0) {
    const int64_t now = time(nullptr);
    return {"--clock-offset", std::to_string(now / kDay * kDay + kDay / 2 + days * kDay - now)};
  }
  static std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // GETs an API target; the body must be JSON whatever the status.
  json api(const std::string& target, int expectedStatus = 200) {
    lastReply_ = get(target);
    EXPECT_EQ(lastReply_.status, expectedStatus) << target << ": " << lastReply_.body;
    EXPECT_NE(lastReply_.head.find("Content-Type: application/json"), std::string::npos) << lastReply_.head;
    json body = json::parse(lastReply_.body, nullptr, false);
    EXPECT_FALSE(body.is_discarded()) << target << ": " << lastReply_.body;
    return body;
  }

  static Rows rowsOf(const json& body) {
    Rows out;
    if (!body.contains("rows")) return out;
    for (const json& r : body["rows"]) out.push_back({r["rank"], r["name"], r["score"]});
    return out;
  }

  // Every row of a board, walking its pages of `limit` rows from the top.
  Rows walk(const std::string& board, int limit) {
    Rows all;
    std::string target = board + "?limit=" + std::to_string(limit);
    for (int pages = 0; pages < 1000; ++pages) {
      json page = api(target);
      Rows rows = rowsOf(page);
      all.insert(all.end(), rows.begin(), rows.end());
      if (page["next"].is_null()) return all;
      target = board + "?limit=" + std::to_string(limit) + "&cursor=" + page["next"].get<std::string>();
    }
    ADD_FAILURE() << "the pages of " << board << " never end";
    return all;
  }

  // Runs SQL on the test's database directly (the sqlite3 tool, or libpq).
  void execSql(const std::string& sql) {
    if (GetParam() == "sqlite") {
      std::string path = db_.substr(7);
      ASSERT_EQ(std::system(("sqlite3 '" + path + "' \"" + sql + "\"").c_str()), 0) << sql;
    } else {
      harness::runSql(db_, sql);
    }
  }

  harness::Reply lastReply_;
};

const std::string kBoard = "/v1/boards/50003/1/";

TEST_P(ApiTest, RanksAsTheGamesListsInEveryWindow) {
  start(with({"--list-length", "1000"}, atNoon()));
  // GIVEN repeats, ties, improvements, and other modes and games that must not show
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{{"JOHN DOE", 8},
                                                                     {"ANNA", 12},
                                                                     {"JOHN DOE", 15},
                                                                     {"BEN", 12},
                                                                     {"ANNA", 12},
                                                                     {"CARL", 3},
                                                                     {"JOHN DOE", 9},
                                                                     {"DORA", 12},
                                                                     {"EVE", 0}})
    ASSERT_EQ(submit(name, score).status, 200);
  ASSERT_EQ(submit("OTHER MODE", 99, 2).status, 200);
  ASSERT_EQ(submit("OTHER GAME", 99, 1, 50004).status, 200);

  const std::pair<const char*, const char*> windows[] = {
      {"all", protocol::kAllTimePath}, {"daily", protocol::kDailyPath}, {"weekly", protocol::kWeeklyPath}};
  for (auto [window, path] : windows) {
    const Entries game = list(path).entries;
    ASSERT_EQ(game.size(), 6u) << window;
    // THEN one page, pages of one row and pages of two all give the game's rows and ranks
    EXPECT_EQ(asEntries(rowsOf(api(kBoard + window))), game) << window;
    EXPECT_EQ(asEntries(walk(kBoard + window, 1)), game) << window;
    EXPECT_EQ(asEntries(walk(kBoard + window, 2)), game) << window;
  }
  EXPECT_EQ(namesOf(rowsOf(api("/v1/boards/50003/2/all"))), std::vector<std::string>{"OTHER MODE"});
  json empty = api("/v1/boards/50003/3/weekly");
  EXPECT_TRUE(empty["rows"].empty());
  EXPECT_TRUE(empty["next"].is_null());
}

TEST_P(ApiTest, CountedRanksAgreeWithTheListAcrossScoreRanges) {
  start(with({"--list-length", "1000"}, atNoon()));
  // GIVEN scores on both sides of every bucket edge and of the middle of every bucket (where a
  // rank switches between counting the buckets above a score and those below it), with
  // improvements that cross edges and submissions that change nothing
  const int64_t scores[] = {0,
                            1,
                            255,
                            256,
                            257,
                            65535,
                            65536,
                            65537,
                            16777215,
                            16777216,
                            16777217,
                            999999999,
                            256,
                            65536,
                            7,
                            300,
                            70000,
                            20000000,
                            127,
                            128,
                            383,
                            384,
                            32639,
                            32768,
                            8323072,
                            8388608,
                            65536 + 128,
                            16777216 + 32767,
                            16777216 + 32768};
  int i = 0;
  for (int64_t s : scores) ASSERT_EQ(submit("P" + std::to_string(i++), s).status, 200);
  const std::vector<std::pair<int, int64_t>> later = {
      {0, 255}, {1, 65536}, {2, 254}, {3, 16777216}, {4, 999999999}, {13, 65535}, {14, 7}, {15, 65537}, {0, 256}};
  for (auto [who, s] : later) ASSERT_EQ(submit("P" + std::to_string(who), s).status, 200);

  Entries game = list(protocol::kAllTimePath).entries;
  ASSERT_EQ(game.size(), std::size(scores));
  for (size_t rank = 1; rank <= game.size(); ++rank) {
    const std::string& name = game[rank - 1][0];
    // THEN the row around each name carries its place in the game's list
    Rows me = rowsOf(api(kBoard + "all/around/" + name + "?n=0"));
    EXPECT_EQ(me, (Rows{{int64_t(rank), name, std::stoll(game[rank - 1][2])}}));
    json player = api("/v1/players/50003/" + name);
    EXPECT_EQ(player["modes"][0]["all"]["rank"], rank) << name;
    EXPECT_EQ(player["modes"][0]["daily"]["rank"], rank) << name;
  }
}

TEST_P(ApiTest, CursorsLoseAndRepeatNoRowWhileSubmissionsArrive) {
  start(atNoon());
  // GIVEN A 100, B 90, ... J 10
  for (int i = 0; i < 10; ++i) ASSERT_EQ(submit(std::string(1, char('A' + i)), 100 - 10 * i).status, 200);
  const std::string board = kBoard + "weekly";
  json first = api(board + "?limit=3");
  EXPECT_EQ(rowsOf(first), (Rows{{1, "A", 100}, {2, "B", 90}, {3, "C", 80}}));
  ASSERT_TRUE(first["next"].is_string());

  // WHEN, before the next page: a new name above the point reached, a shown name improving, a
  // new name and an improvement below the point reached, and an unshown name jumping above it
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{
           {"NEW TOP", 200}, {"C", 95}, {"LOW", 15}, {"H", 45}, {"E", 150}, {"I", 20}})
    ASSERT_EQ(submit(name, score).status, 200);

  Rows rest;
  std::string cursor = first["next"];
  for (int pages = 0; pages < 10 && !cursor.empty(); ++pages) {
    json page = api(board + "?limit=3&cursor=" + cursor);
    Rows rows = rowsOf(page);
    rest.insert(rest.end(), rows.begin(), rows.end());
    cursor = page["next"].is_null() ? "" : page["next"].get<std::string>();
    // a submission between every page, below the point reached
    if (pages == 0) {
      ASSERT_EQ(submit("LATE", 5).status, 200);
    }
  }
  // THEN the walk goes on right after C's old place: no name twice, every unchanged standing and
  // everything that landed below is given, ranks as they stand when each page is read
  EXPECT_EQ(rest, (Rows{{6, "D", 70},
                        {7, "F", 50},
                        {8, "H", 45},
                        {9, "G", 40},
                        {10, "I", 20},
                        {11, "LOW", 15},
                        {12, "J", 10},
                        {13, "LATE", 5}}));
  // ... and the improvements above it show on a fresh first page
  EXPECT_EQ(namesOf(rowsOf(api(board + "?limit=5"))), (std::vector<std::string>{"NEW TOP", "E", "A", "C", "B"}));
}

TEST_P(ApiTest, AroundAPlayerAtTheTopTheBottomAndForAnUnknownName) {
  start();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(submit(std::string("P ") + char('A' + i), 80 - 10 * i).status, 200);
  ASSERT_EQ(submit("TIED", 50).status, 200);  // after P D's 50: ranked below it
  struct Case {
    std::string name;
    std::string query;
    std::vector<std::string> names;
    int64_t firstRank;
    bool more;
  };
  const std::vector<Case> cases = {
      {"P%20A", "?n=2", {"P A", "P B", "P C"}, 1, true},
      {"P%20D", "?n=2", {"P B", "P C", "P D", "TIED", "P E"}, 2, true},
      {"TIED", "?n=1", {"P D", "TIED", "P E"}, 4, true},
      {"P%20H", "?n=2", {"P F", "P G", "P H"}, 7, false},
      {"P%20G", "?n=1", {"P F", "P G", "P H"}, 7, false},
      {"P%20E", "?n=0", {"P E"}, 6, true},
      {"P%20C", "", {"P A", "P B", "P C", "P D", "TIED", "P E", "P F", "P G"}, 1, true},
      {"%20%20p%20a", "?n=0", {}, 0, false},  // cleaned, not folded: lower case is another name
      {"P%20H%20%20", "?n=0", {"P H"}, 9, false},
  };
  for (const Case& c : cases) {
    std::string target = kBoard + "all/around/" + c.name + c.query;
    if (c.names.empty()) {
      json refused = api(target, 404);
      EXPECT_TRUE(refused["error"].is_string()) << target;
      continue;
    }
    json page = api(target);
    Rows rows = rowsOf(page);
    EXPECT_EQ(namesOf(rows), c.names) << target;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rank, c.firstRank + int64_t(i)) << target;
    EXPECT_EQ(page["next"].is_string(), c.more) << target;
    if (c.more) {
      // the next page goes on right after the last row shown
      Rows after = rowsOf(api(kBoard + "all?limit=1&cursor=" + page["next"].get<std::string>()));
      ASSERT_EQ(after.size(), 1u) << target;
      EXPECT_EQ(after[0].rank, rows.back().rank + 1) << target;
    }
  }
  api("/v1/boards/50003/2/all/around/P%20A", 404);
  api("/v1/boards/50004/1/all/around/P%20A", 404);
}

TEST_P(ApiTest, PlayersShowRankAndBestInEveryModeAndWindow) {
  start(atNoon(-8));
  ASSERT_EQ(submit("ANNA", 50).status, 200);
  start(atNoon());
  ASSERT_EQ(submit("ANNA", 20).status, 200);
  ASSERT_EQ(submit("ANNA", 5, 2).status, 200);
  ASSERT_EQ(submit("BEN", 30).status, 200);

  json anna = api("/v1/players/50003/ANNA");
  EXPECT_EQ(anna, json::parse(R"({"appid": 50003, "name": "ANNA", "modes": [
        {"type": 1, "all": {"rank": 1, "score": 50}, "daily": {"rank": 2, "score": 20}, "weekly": {"rank": 2, "score": 20}},
        {"type": 2, "all": {"rank": 1, "score": 5}, "daily": {"rank": 1, "score": 5}, "weekly": {"rank": 1, "score": 5}}]})"));
  EXPECT_EQ(asEntries(rowsOf(api(kBoard + "daily"))), (Entries{{"BEN", "1", "30"}, {"ANNA", "2", "20"}}));
  EXPECT_EQ(asEntries(rowsOf(api(kBoard + "all"))), (Entries{{"ANNA", "1", "50"}, {"BEN", "2", "30"}}));

  // a name with no score today has a null day
  start(atNoon(8));
  ASSERT_EQ(submit("CARL", 1, 3).status, 200);
  json ben = api("/v1/players/50003/BEN");
  EXPECT_EQ(ben["modes"].size(), 1u);
  EXPECT_EQ(ben["modes"][0]["all"], json::parse(R"({"rank": 2, "score": 30})"));
  EXPECT_TRUE(ben["modes"][0]["daily"].is_null());
  EXPECT_TRUE(ben["modes"][0]["weekly"].is_null());
  EXPECT_TRUE(api("/v1/players/50003/NOBODY", 404)["error"].is_string());
  api("/v1/players/50004/ANNA", 404);
}

TEST_P(ApiTest, RefusesBadParametersWithAJsonError) {
  start(atNoon());
  ASSERT_EQ(submit("KEEPER", 7).status, 200);
  ASSERT_EQ(submit("SECOND", 6).status, 200);
  const json dailyPage = api(kBoard + "daily?limit=1");
  ASSERT_TRUE(dailyPage["next"].is_string());
  const std::string otherList = dailyPage["next"];
  struct Case {
    std::string what, target;
    int status;
  };
  const std::vector<Case> cases = {
      {"appid 0", "/v1/boards/0/1/all", 400},
      {"appid text", "/v1/boards/x/1/all", 400},
      {"appid too big", "/v1/boards/2147483648/1/all", 400},
      {"type 0", "/v1/boards/50003/0/all", 400},
      {"type 100", "/v1/boards/50003/100/all", 400},
      {"type signed", "/v1/boards/50003/+1/all", 400},
      {"unknown window", "/v1/boards/50003/1/monthly", 400},
      {"limit 0", kBoard + "all?limit=0", 400},
      {"limit 101", kBoard + "all?limit=101", 400},
      {"limit text", kBoard + "all?limit=ten", 400},
      {"limit repeated", kBoard + "all?limit=1&limit=2", 400},
      {"limit negative", kBoard + "all?limit=-1", 400},
      {"malformed escape in the query", kBoard + "all?limit=%G1", 400},
      {"cursor garbage", kBoard + "all?cursor=abc", 400},
      {"cursor empty", kBoard + "all?cursor=", 400},
      {"cursor of another window", kBoard + "all?cursor=" + otherList, 400},
      {"cursor of another mode", "/v1/boards/50003/2/daily?cursor=" + otherList, 400},
      {"n 51", kBoard + "all/around/KEEPER?n=51", 400},
      {"n text", kBoard + "all/around/KEEPER?n=x", 400},
      {"empty name", kBoard + "all/around/%20?n=1", 400},
      {"only separators", "/v1/players/50003/%2A~%23%7C", 400},
      {"name not UTF-8", kBoard + "all/around/%FF%FE", 400},
      {"malformed escape in the path", "/v1/players/50003/%zz", 400},
      {"players appid", "/v1/players/0/KEEPER", 400},
      {"query too long", kBoard + "all?limit=1&pad=" + std::string(3000, 'a'), 414},
      {"unknown API path", "/v1/scores", 404},
      {"trailing slash", kBoard + "all/", 404},
      {"missing name", "/v1/players/50003", 404},
  };
  for (const Case& c : cases) {
    json body = api(c.target, c.status);
    EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << c.what << ": " << lastReply_.body;
    EXPECT_LT(lastReply_.body.size(), 200u) << c.what;
  }
  // THEN the game's endpoints and the API still answer
  EXPECT_EQ(list(protocol::kAllTimePath).entries, (Entries{{"KEEPER", "1", "7"}, {"SECOND", "2", "6"}}));
  EXPECT_EQ(rowsOf(api(kBoard + "all?limit=1")), (Rows{{1, "KEEPER", 7}}));
}

TEST_P(ApiTest, KeepsPlayerNamesOutOfTheLog) {
  harness::ServerProcess& s = start();
  ASSERT_EQ(submit("SECRET PLAYER", 3).status, 200);
  api(kBoard + "all/around/SECRET%20PLAYER");
  api("/v1/players/50003/SECRET%20PLAYER");
  api("/v1/players/50003/SECRET%2FPLAYER", 404);
  std::string log = s.logWith("GET /v1/players/50003/{name} 404");
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /v1/boards/50003/1/all/around/{name} 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /v1/players/50003/{name} 200"), std::string::npos) << log;
}

TEST_P(ApiTest, CountsTheStandingsOfAStoreMadeBeforeRanksWereCounted) {
  start(atNoon());
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{{"A", 300}, {"B", 70000}, {"C", 5}, {"A", 400}})
    ASSERT_EQ(submit(name, score).status, 200);
  server_.reset();
  // GIVEN the store as it was before the counts existed
  if (GetParam() == "sqlite")
    execSql(
        "DROP TRIGGER best_counted; DROP TRIGGER best_uncounted; DROP TRIGGER best_recounted; "
        "DROP TABLE rank_counts; DELETE FROM meta WHERE key = 'rank_counts';");
  else
    execSql("DROP TRIGGER best_counted ON best; DROP TABLE rank_counts; DELETE FROM meta WHERE key = 'rank_counts';");
  // WHEN the server starts on it, and later submissions come
  start(atNoon());
  EXPECT_EQ(rowsOf(api(kBoard + "all/around/C?n=1")), (Rows{{2, "A", 400}, {3, "C", 5}}));
  ASSERT_EQ(submit("C", 500).status, 200);
  ASSERT_EQ(submit("D", 1).status, 200);
  // THEN the ranks are counted right
  EXPECT_EQ(rowsOf(api(kBoard + "weekly/around/C?n=5")),
            (Rows{{1, "B", 70000}, {2, "C", 500}, {3, "A", 400}, {4, "D", 1}}));
  EXPECT_EQ(api("/v1/players/50003/D")["modes"][0]["all"]["rank"], 4);
}

TEST_P(ApiTest, RanksFollowTheTimeZoneRebuildOfTheWindows) {
  const int64_t now = time(nullptr);
  const int64_t midnight = now / kDay * kDay;
  // Submitted yesterday at 23:00 UTC, read today at 00:30 UTC: the same day at UTC+14.
  start({"--clock-offset", std::to_string(midnight - 3600 - now)});
  ASSERT_EQ(submit("LATE", 5).status, 200);
  ASSERT_EQ(submit("LATER", 50).status, 200);
  const std::string readAt = std::to_string(midnight + 1800 - now);
  start({"--clock-offset", readAt});
  ASSERT_EQ(submit("EARLY", 10).status, 200);
  EXPECT_EQ(rowsOf(api(kBoard + "daily/around/EARLY")), (Rows{{1, "EARLY", 10}}));
  admin({"set", "time-zone", "Etc/GMT-14"});
  start({"--clock-offset", readAt, "--time-zone", "Etc/GMT-14"});
  EXPECT_EQ(rowsOf(api(kBoard + "daily/around/EARLY")), (Rows{{1, "LATER", 50}, {2, "EARLY", 10}, {3, "LATE", 5}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, ApiTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The page's files, which do not depend on the store.
class PageTest : public ScoreServerTest {};

TEST_P(PageTest, ServesThePageItsFilesAndTheTitlePictureUnderAStrictPolicy) {
  start({"--home-appid", "777"});
  harness::Reply home = get("/");
  ASSERT_EQ(home.status, 200);
  EXPECT_NE(home.head.find("Content-Type: text/html"), std::string::npos) << home.head;
  EXPECT_NE(home.head.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos)
      << home.head;
  EXPECT_NE(home.body.find("data-appid=\"777\""), std::string::npos);
  EXPECT_EQ(home.body.find("{{"), std::string::npos);
  harness::Reply board = get("/boards/50003?type=2");
  ASSERT_EQ(board.status, 200);
  EXPECT_NE(board.body.find("data-appid=\"50003\""), std::string::npos);

  harness::Reply title = get("/web/title.png");
  ASSERT_EQ(title.status, 200);
  EXPECT_NE(title.head.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(title.body, harness::readFile(std::string(UPDRAFT_ASSET_DIR) + "/image/tlogo.png"));
  EXPECT_NE(get("/web/board.js").head.find("Content-Type: text/javascript"), std::string::npos);
  EXPECT_NE(get("/web/board.css").head.find("Content-Type: text/css"), std::string::npos);

  for (const char* missing :
       {"/boards/x", "/boards/0", "/boards/", "/web/index.html", "/web/../board.js", "/web/nothing.js", "/index.html"})
    EXPECT_EQ(get(missing).status, 404) << missing;
}

INSTANTIATE_TEST_SUITE_P(Stores, PageTest, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

}  // namespace

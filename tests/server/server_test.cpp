// Black-box tests of the real scoreserver: started on a free port of 127.0.0.1, spoken to over
// HTTP, against SQLite always and against a throwaway PostgreSQL cluster.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "server_fixture.h"

using harness::Reply;
using harness::ServerProcess;

namespace {

TEST_P(ScoreServerTest, ListsTheBestOfEachNameRankedWithTiesToTheEarlier) {
  start();
  // GIVEN submissions with repeats, ties and an improvement
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{
           {"JOHN DOE", 8}, {"ANNA", 12}, {"JOHN DOE", 15}, {"BEN", 12}, {"ANNA", 12}, {"CARL", 3}, {"JOHN DOE", 9}})
    ASSERT_EQ(submit(name, score).status, 200);
  // ... and others in another mode and another game, which must not show
  ASSERT_EQ(submit("OTHER MODE", 99, 2).status, 200);
  ASSERT_EQ(submit("OTHER GAME", 99, 1, 50004).status, 200);

  const Entries expected = {{"JOHN DOE", "1", "15"}, {"ANNA", "2", "12"}, {"BEN", "3", "12"}, {"CARL", "4", "3"}};
  // THEN every window shows them the same way, and the game's parse rule reads three fields each
  for (const char* path : {protocol::kAllTimePath, protocol::kDailyPath, protocol::kWeeklyPath}) {
    protocol::ParsedScoreList l = list(path);
    EXPECT_EQ(l.entries, expected) << path;
  }
  EXPECT_EQ(names(protocol::kAllTimePath, 2), std::vector<std::string>{"OTHER MODE"});
  EXPECT_EQ(names(protocol::kAllTimePath, 3), std::vector<std::string>{});
}

TEST_P(ScoreServerTest, CutsListsToTheConfiguredLength) {
  start();
  for (int i = 0; i < 102; ++i) ASSERT_EQ(submit("P" + std::to_string(i), i).status, 200);
  protocol::ParsedScoreList l = list(protocol::kAllTimePath);
  ASSERT_EQ(l.entries.size(), 100u);
  EXPECT_EQ(l.entries.front(), (std::vector<std::string>{"P101", "1", "101"}));
  EXPECT_EQ(l.entries.back(), (std::vector<std::string>{"P2", "100", "2"}));

  start({"--list-length", "3"});
  EXPECT_EQ(names(protocol::kWeeklyPath), (std::vector<std::string>{"P101", "P100", "P99"}));
}

TEST_P(ScoreServerTest, DailyAndWeeklyListsAreCalendarWindows) {
  const int64_t now = time(nullptr);
  const int64_t today = now / kDay;
  const int64_t sinceMonday = (today + 3) % 7;
  // Every moment is pinned to a noon, so a run across midnight sees the same days.
  const int64_t noon = today * kDay + kDay / 2;
  // A moment this week but not today: Monday noon, or Tuesday noon when today is Monday.
  const int64_t otherDayThisWeek = (sinceMonday > 0 ? today - sinceMonday : today + 1) * kDay + kDay / 2;
  struct At {
    std::string name;
    int64_t at;
  };
  for (const At& at : {At{"LAST WEEK", noon - 8 * kDay}, At{"THIS WEEK", otherDayThisWeek}, At{"TODAY", noon}}) {
    start({"--clock-offset", std::to_string(at.at - now)});
    ASSERT_EQ(submit(at.name, 10).status, 200);
  }
  start({"--clock-offset", std::to_string(noon - now)});
  EXPECT_EQ(names(protocol::kDailyPath), (std::vector<std::string>{"TODAY"}));
  EXPECT_EQ(names(protocol::kWeeklyPath), (std::vector<std::string>{"THIS WEEK", "TODAY"}));
  EXPECT_EQ(names(protocol::kAllTimePath), (std::vector<std::string>{"LAST WEEK", "THIS WEEK", "TODAY"}));
}

TEST_P(ScoreServerTest, TheDayFollowsTheConfiguredTimeZone) {
  const int64_t now = time(nullptr);
  const int64_t midnight = now / kDay * kDay;
  // Submitted yesterday at 23:00 UTC, listed today at 00:30 UTC: the same day at UTC+14.
  start({"--clock-offset", std::to_string(midnight - 3600 - now)});
  ASSERT_EQ(submit("LATE", 5).status, 200);
  const std::string listAt = std::to_string(midnight + 1800 - now);

  start({"--clock-offset", listAt});
  EXPECT_EQ(names(protocol::kDailyPath), std::vector<std::string>{});
  EXPECT_EQ(names(protocol::kAllTimePath), std::vector<std::string>{"LATE"});

  admin({"set", "time-zone", "Etc/GMT-14"});
  start({"--clock-offset", listAt, "--time-zone", "Etc/GMT-14"});
  protocol::ParsedScoreList day = list(protocol::kDailyPath);
  EXPECT_EQ(day.entries, (Entries{{"LATE", "1", "5"}}));
  EXPECT_NE(day.head.find("Etc/GMT-14"), std::string::npos) << day.head;

  admin({"set", "time-zone", "UTC"});
  start({"--clock-offset", listAt, "--time-zone", "UTC"});
  EXPECT_EQ(names(protocol::kDailyPath), std::vector<std::string>{});
}

TEST_P(ScoreServerTest, RefusesBadInputWith4xxAndStoresNothing) {
  start();
  ASSERT_EQ(submit("KEEPER", 7).status, 200);
  const std::string rest = "&phone=&telco=&platform=Linux&devicename=PC&resolution=1x1";
  const std::string ok = "appid=50003&type=1&username=BAD&score=5" + rest;
  const std::string s = protocol::kSubmitPath;
  const std::string l = protocol::kAllTimePath;
  struct Case {
    std::string what, target;
    int status;
  };
  const std::vector<Case> cases = {
      {"malformed escape", s + "?appid=50003&type=1&username=BAD%zz&score=5" + rest, 400},
      {"cut escape at end", s + "?" + ok + "&x=%4", 400},
      {"lone percent", s + "?appid=50003&type=1&username=%&score=5" + rest, 400},
      {"missing username", s + "?appid=50003&type=1&score=5" + rest, 400},
      {"missing score", s + "?appid=50003&type=1&username=BAD" + rest, 400},
      {"missing phone", s + "?appid=50003&type=1&username=BAD&score=5&telco=&platform=L&devicename=D&resolution=R",
       400},
      {"no query", s, 400},
      {"repeated score", s + "?" + ok + "&score=6", 400},
      {"repeated username", s + "?username=EVIL&" + ok, 400},
      {"non-UTF-8 escaped", s + "?appid=50003&type=1&username=%FF%FE&score=5" + rest, 400},
      {"non-UTF-8 raw", s + "?appid=50003&type=1&username=\xC3\x28&score=5" + rest, 400},
      {"overlong UTF-8", s + "?appid=50003&type=1&username=%C0%AF&score=5" + rest, 400},
      {"negative score", s + "?appid=50003&type=1&username=BAD&score=-5" + rest, 400},
      {"fraction score", s + "?appid=50003&type=1&username=BAD&score=5.5" + rest, 400},
      {"huge score", s + "?appid=50003&type=1&username=BAD&score=99999999999999999999" + rest, 400},
      {"score with space", s + "?appid=50003&type=1&username=BAD&score=%205" + rest, 400},
      {"empty score", s + "?appid=50003&type=1&username=BAD&score=" + rest, 400},
      {"score 1e3", s + "?appid=50003&type=1&username=BAD&score=1e3" + rest, 400},
      {"appid 0", s + "?appid=0&type=1&username=BAD&score=5" + rest, 400},
      {"appid text", s + "?appid=x&type=1&username=BAD&score=5" + rest, 400},
      {"type 0", s + "?appid=50003&type=0&username=BAD&score=5" + rest, 400},
      {"type 100", s + "?appid=50003&type=100&username=BAD&score=5" + rest, 400},
      {"empty name", s + "?appid=50003&type=1&username=&score=5" + rest, 400},
      {"only spaces", s + "?appid=50003&type=1&username=%20%20%20&score=5" + rest, 400},
      {"only separators", s + "?appid=50003&type=1&username=%2A~%23%7C&score=5" + rest, 400},
      {"only controls", s + "?appid=50003&type=1&username=%00%0A%1B%7F%C2%85&score=5" + rest, 400},
      {"only zero-width", s + "?appid=50003&type=1&username=%E2%80%8B%E2%80%8C%E2%80%8D%E2%81%A0&score=5" + rest, 400},
      {"only a byte-order mark", s + "?appid=50003&type=1&username=%EF%BB%BF&score=5" + rest, 400},
      {"only bidi controls", s + "?appid=50003&type=1&username=%E2%80%AE%E2%80%8F%E2%81%A6&score=5" + rest, 400},
      {"only wide spaces", s + "?appid=50003&type=1&username=%E3%80%80%C2%A0%E2%80%83&score=5" + rest, 400},
      {"only fillers and tags", s + "?appid=50003&type=1&username=%E3%85%A4%F3%A0%80%81%E2%A0%80&score=5" + rest, 400},
      {"long query", s + "?" + ok + "&pad=" + std::string(3000, 'a'), 414},
      {"query past the URI limit", s + "?" + ok + "&pad=" + std::string(20000, 'a'), 414},
      {"many keys",
       s + "?" + ok +
           [] {
             std::string p;
             for (int i = 0; i < 1000; ++i) p += "&k=";
             return p;
           }(),
       414},
      {"list without oldscore", l + "?appid=50003&type=1", 400},
      {"list bad type", l + "?appid=50003&type=abc&oldscore=0", 400},
      {"list repeated appid", l + "?appid=50003&type=1&oldscore=0&appid=1", 400},
      {"list malformed escape", l + "?appid=50003&type=1&oldscore=%G1", 400},
      {"list negative oldscore", l + "?appid=50003&type=1&oldscore=-1", 400},
      {"unknown path", "/api/getphone/other.php?appid=1", 404},
  };
  for (const Case& c : cases) {
    Reply r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_GE(r.status, 400) << c.what;
    EXPECT_LT(r.status, 500) << c.what;
    EXPECT_FALSE(r.body.empty()) << c.what;
    EXPECT_LT(r.body.size(), 200u) << c.what;
  }
  // THEN nothing was stored and the server still answers
  for (const char* path : {protocol::kAllTimePath, protocol::kDailyPath, protocol::kWeeklyPath})
    EXPECT_EQ(list(path).entries, (Entries{{"KEEPER", "1", "7"}})) << path;
  EXPECT_EQ(get("/health").status, 200);
}

TEST_P(ScoreServerTest, CleansNamesSoNoSubmissionBreaksTheList) {
  start({"--max-name-length", "10"});
  struct Case {
    std::string sent, shown;
  };
  const std::vector<Case> cases = {
      {"  AL*I~C#E|  ", "ALICE"},
      {"TAB\tNEW\nLINE", "TABNEWLINE"},
      {"ABCDEFGHIJ KLMNOP", "ABCDEFGHIJ"},
      {"ABCDEFGHI JK", "ABCDEFGHI"},
      {"Z\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "Z\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // Characters with no visible form go like control characters: zero-width space and joiner,
      // byte-order mark, a right-to-left override (that would show the row reversed) and isolate.
      {"\xEF\xBB\xBF"
       "B\xE2\x80\x8B"
       "O\xE2\x80\x8D"
       "B",
       "BOB"},
      {"\xE2\x80\xAE"
       "EVE\xE2\x81\xA7",
       "EVE"},
      {"\xE2\x80\x8B  ZED  \xEF\xBB\xBF", "ZED"},
      {"\xE3\x80\x80"
       "MEI",
       "\xE3\x80\x80"
       "MEI"},  // a wide space beside a name stays
  };
  int score = 100;
  for (const Case& c : cases) ASSERT_EQ(submit(c.sent, score--).status, 200) << c.sent;
  std::vector<std::string> shown;
  for (const Case& c : cases) shown.push_back(c.shown);
  EXPECT_EQ(names(protocol::kAllTimePath), shown);
  for (const auto& e : list(protocol::kAllTimePath).entries) EXPECT_EQ(e.size(), 3u);
}

TEST_P(ScoreServerTest, TakesQueryKeysInAnyOrderAndIgnoresUnknownOnes) {
  start();
  Reply r = get(std::string(protocol::kSubmitPath) +
                "?resolution=800x600&devicename=X&extra=1&platform=P&telco=&phone=&score=42&username=SHUFFLED&type=1"
                "&appid=50003");
  ASSERT_EQ(r.status, 200) << r.body;
  Reply l = get(std::string(protocol::kDailyPath) + "?oldscore=3&type=1&appid=50003&cachebust=7");
  ASSERT_EQ(l.status, 200) << l.body;
  EXPECT_EQ(protocol::parseScoreList(l.body).entries, (Entries{{"SHUFFLED", "1", "42"}}));
}

TEST_P(ScoreServerTest, AnAnsweredSubmissionSurvivesSigkill) {
  ServerProcess& first = start();
  ASSERT_EQ(submit("DURABLE", 31).status, 200);
  EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);
  start();
  EXPECT_EQ(list(protocol::kAllTimePath).entries, (Entries{{"DURABLE", "1", "31"}}));
  EXPECT_EQ(list(protocol::kDailyPath).entries, (Entries{{"DURABLE", "1", "31"}}));
}

TEST_P(ScoreServerTest, SubmissionsAnsweredTogetherAllSurviveSigkill) {
  // Concurrent submissions share commits; every one that was answered must be on disk.
  ServerProcess& first = start();
  constexpr int kClients = 64;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] { answered += submit("BATCH " + std::to_string(i), 1000 + i, 2).status == 200; });
  for (auto& t : clients) t.join();
  ASSERT_EQ(answered.load(), kClients);
  EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);
  start();
  protocol::ParsedScoreList l = list(protocol::kAllTimePath, 2);
  ASSERT_EQ(l.entries.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(l.entries.front(), (std::vector<std::string>{"BATCH 63", "1", "1063"}));
}

TEST_P(ScoreServerTest, AListServedFromMemoryChangesWithTheNextSubmission) {
  start();
  ASSERT_EQ(submit("FIRST", 5).status, 200);
  for (const char* path : {protocol::kAllTimePath, protocol::kDailyPath, protocol::kWeeklyPath})
    for (int i = 0; i < 3; ++i) EXPECT_EQ(names(path), std::vector<std::string>{"FIRST"});
  // Answered means committed, and the next list of this server shows it at once.
  ASSERT_EQ(submit("SECOND", 9).status, 200);
  for (const char* path : {protocol::kAllTimePath, protocol::kDailyPath, protocol::kWeeklyPath})
    EXPECT_EQ(names(path), (std::vector<std::string>{"SECOND", "FIRST"})) << path;
}

TEST_P(ScoreServerTest, AnotherServerOnTheSameDatabaseSeesEachCommit) {
  start();
  ServerProcess other(dir_.path() + "/other.log", {"--db", db_});
  ASSERT_NE(other.port(), 0) << other.log();
  auto namesOn = [](int port) {
    Reply r = harness::get(port, std::string(protocol::kAllTimePath) + "?appid=50003&type=1&oldscore=0");
    std::vector<std::string> out;
    for (const auto& e : protocol::parseScoreList(r.body).entries) out.push_back(e.empty() ? "" : e[0]);
    return out;
  };
  // Each in turn submits while the other holds the list in memory; the other drops it as soon as
  // it learns of the commit (a notice from PostgreSQL, the file's data version for SQLite).
  std::vector<std::string> expected;
  for (int round = 0; round < 4; ++round) {
    int writer = round % 2 == 0 ? other.port() : server_->port();
    int reader = round % 2 == 0 ? server_->port() : other.port();
    EXPECT_EQ(namesOn(reader), expected);
    std::string name = "ROUND " + std::to_string(round);
    ASSERT_EQ(harness::get(writer, protocol::buildTarget(protocol::kSubmitPath, {{"appid", "50003"},
                                                                                 {"type", "1"},
                                                                                 {"username", name},
                                                                                 {"score", std::to_string(10 + round)},
                                                                                 {"phone", ""},
                                                                                 {"telco", ""},
                                                                                 {"platform", "L"},
                                                                                 {"devicename", "D"},
                                                                                 {"resolution", "1x1"}}))
                  .status,
              200);
    expected.insert(expected.begin(), name);
    std::vector<std::string> seen;
    for (int tries = 0; tries < 2000 && seen != expected; ++tries) {
      seen = namesOn(reader);
      if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, expected) << "round " << round;
  }
}

TEST_P(ScoreServerTest, StopsCleanlyOnSigterm) {
  ServerProcess& s = start();
  ASSERT_EQ(submit("BEFORE STOP", 1).status, 200);
  EXPECT_EQ(s.stop(SIGTERM), 0) << s.log();
  EXPECT_NE(s.log().find("stopped"), std::string::npos) << s.log();
}

TEST_P(ScoreServerTest, KeepsAnsweringAndLosesNothingUnderManyConnections) {
  start({"--list-length", "1000", "--threads", "16"});
  constexpr int kClients = 200;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      protocol::Query q = {{"appid", "50003"},
                           {"type", "3"},
                           {"username", "LOAD " + std::to_string(i)},
                           {"score", std::to_string(i)},
                           {"phone", ""},
                           {"telco", ""},
                           {"platform", "L"},
                           {"devicename", "D"},
                           {"resolution", "1x1"}};
      if (harness::get(server_->port(), protocol::buildTarget(protocol::kSubmitPath, q)).status == 200) ++answered;
      harness::get(server_->port(), std::string(protocol::kAllTimePath) + "?appid=50003&type=3&oldscore=0");
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients);
  protocol::ParsedScoreList l = list(protocol::kAllTimePath, 3);
  ASSERT_EQ(l.entries.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(l.entries.front(), (std::vector<std::string>{"LOAD 199", "1", "199"}));
}

TEST_P(ScoreServerTest, HealthAndLogsCarryNoPersonalData) {
  ServerProcess& s = start();
  EXPECT_EQ(get("/health").status, 200);
  ASSERT_EQ(submit("SECRET PLAYER", 3).status, 200);
  list(protocol::kAllTimePath);
  std::string log = s.logWith("GET /api/getphone/getscore.php 200");
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/getphone/sendscore.php 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/getphone/getscore.php 200"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ScoreServerCommandLine, HelpListsEveryFlag) {
  std::string out;
  ASSERT_EQ(harness::runToEnd({"--help"}, out), 0);
  for (const char* flag : {"--listen",
                           "--db",
                           "--list-length",
                           "--time-zone",
                           "--threads",
                           "--max-pending",
                           "--db-connections",
                           "--max-query-bytes",
                           "--max-name-length",
                           "--read-timeout",
                           "--keep-alive-timeout",
                           "--keep-alive-requests",
                           "--clock-offset",
                           "--log-requests",
                           "--io-threads",
                           "--max-connections",
                           "--max-header-bytes",
                           "--max-headers",
                           "--max-body-bytes",
                           "--log-level",
                           "--log-format",
                           "--metrics",
                           "--rate-limit-burst",
                           "--rate-limit-per-second",
                           "--trusted-proxy",
                           "--db-listen",
                           "SCORESERVER_RATE_LIMIT_BURST",
                           "SCORESERVER_DB",
                           "SCORESERVER_LISTEN"})
    EXPECT_NE(out.find(flag), std::string::npos) << flag;
}

TEST(ScoreServerCommandLine, RefusesBadSettings) {
  std::string out;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                             {"--list-length", "0"},
                                                                             {"--list-length", "x"},
                                                                             {"--listen", "nohost"},
                                                                             {"--time-zone", "Mars/Olympus"},
                                                                             {"--time-zone", "../../etc/passwd"},
                                                                             {"--db"},
                                                                             {"--log-level", "loud"},
                                                                             {"--log-format", "xml"},
                                                                             {"--rate-limit-per-second", "-1"},
                                                                             {"--rate-limit-per-second", "1e3"},
                                                                             {"--trusted-proxy", "10.0.0.0/40"},
                                                                             {"--max-connections", "0"}}) {
    EXPECT_EQ(harness::runToEnd(args, out), 2) << args[0] << ": " << out;
    EXPECT_FALSE(out.empty());
  }
}

TEST(ScoreServerCommandLine, NeverPrintsADatabasePassword) {
  harness::TempDir dir;
  std::string out;
  // No server has a socket in an empty directory: the connection fails and the error is printed.
  EXPECT_NE(harness::runToEnd(
                {"--listen", "127.0.0.1:0", "--db", "postgresql://player:Sup3rS3cret@/scores?host=" + dir.path()}, out),
            0);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find("Sup3rS3cret"), std::string::npos) << out;
  EXPECT_EQ(harness::runToEnd({"--db", "mysql://root:Sup3rS3cret@host/db"}, out), 1);
  EXPECT_EQ(out.find("Sup3rS3cret"), std::string::npos) << out;
}

TEST(ScoreServerPostgres, LogsTheUrlWithoutItsPassword) {
  NEED_POSTGRES(pg);
  std::string url = pg->newDatabase();
  url.replace(url.find("postgres@"), 9, "postgres:Sup3rS3cret@");  // trust auth ignores it
  harness::TempDir dir;
  ServerProcess s(dir.path() + "/log", {"--db", url});
  ASSERT_NE(s.port(), 0) << s.log();
  EXPECT_EQ(harness::get(s.port(), "/health").status, 200);
  EXPECT_EQ(s.log().find("Sup3rS3cret"), std::string::npos) << s.log();
  EXPECT_NE(s.log().find(":***@"), std::string::npos) << s.log();
}

}  // namespace

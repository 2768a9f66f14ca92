// What an operator does with the real scoreserver: several instances on one database, the settings
// stored in it, the admin commands, schema migrations, backups, and PgBouncer in front of
// PostgreSQL. Every check reads the lists over HTTP as the game does.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "server_harness.h"

using harness::Reply;
using harness::ServerProcess;
using Entries = std::vector<std::vector<std::string>>;

namespace {

constexpr int64_t kDay = 86400;
const char* const kLists[] = {protocol::kAllTimePath, protocol::kDailyPath, protocol::kWeeklyPath};

Reply submitTo(int port, const std::string& name, int64_t score, int type = 1) {
  protocol::Query q = {{"appid", "50003"},    {"type", std::to_string(type)},
                       {"username", name},    {"score", std::to_string(score)},
                       {"phone", ""},         {"telco", ""},
                       {"platform", "Linux"}, {"devicename", "PC"},
                       {"resolution", "1x1"}};
  return harness::get(port, protocol::buildTarget(protocol::kSubmitPath, q));
}

Reply listFrom(int port, const char* path, int type = 1) {
  return harness::get(
      port, protocol::buildTarget(path, {{"appid", "50003"}, {"type", std::to_string(type)}, {"oldscore", "0"}}));
}

Entries entries(int port, const char* path, int type = 1) {
  Reply r = listFrom(port, path, type);
  EXPECT_EQ(r.status, 200) << path << ": " << r.body;
  return protocol::parseScoreList(r.body).entries;
}

// A list of a running server once another process changed the database: the server learns of that
// change a moment later (its lists are held in memory until then), so this asks again until the
// list is as expected, for at most a minute (a guard against a hang, not a time limit of the server).
Entries settled(int port, const char* path, int type, const Entries& expected) {
  Entries got;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    got = entries(port, path, type);
    if (got == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < giveUp);
  return got;
}

// The entries of a list of (name, score) in rank order.
Entries ranked(const std::vector<std::pair<std::string, int64_t>>& rows) {
  Entries out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows[i].first, std::to_string(i + 1), std::to_string(rows[i].second)});
  return out;
}

// Many clients submit at once, spread over every instance; then every instance must answer each
// list byte for byte the same, and the list must be each name's best, highest first.
void submitConcurrentlyAndCheck(const std::vector<int>& ports) {
  constexpr int kClients = 8, kEach = 25, kNames = 30;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int j = 0; j < kEach; ++j) {
        int n = c * kEach + j;
        // 37 is prime to 200, so every score is different and the expected order is exact
        int64_t score = (n * 37) % (kClients * kEach) + 1;
        if (submitTo(ports[static_cast<size_t>(n) % ports.size()], "P" + std::to_string(n % kNames), score).status ==
            200)
          ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_EQ(answered.load(), kClients * kEach);
  std::map<std::string, int64_t> best;
  for (int n = 0; n < kClients * kEach; ++n) {
    int64_t& b = best["P" + std::to_string(n % kNames)];
    b = std::max<int64_t>(b, (n * 37) % (kClients * kEach) + 1);
  }
  std::vector<std::pair<std::string, int64_t>> expected(best.begin(), best.end());
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const char* path : kLists) {
    Reply first = listFrom(ports[0], path);
    EXPECT_EQ(protocol::parseScoreList(first.body).entries, ranked(expected)) << path;
    for (size_t i = 1; i < ports.size(); ++i) EXPECT_EQ(listFrom(ports[i], path).body, first.body) << path;
  }
  // Every instance now holds the lists; a new best at one of them reaches all of them.
  ASSERT_EQ(submitTo(ports.back(), "NEWCOMER", 1000).status, 200);
  for (int port : ports) {
    Entries top;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
    do {                                                                        // notices take ms
      top = entries(port, protocol::kAllTimePath);
      if (!top.empty() && top[0][0] == "NEWCOMER") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < giveUp);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0], (std::vector<std::string>{"NEWCOMER", "1", "1000"})) << "instance on port " << port;
  }
}

class OperationsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      db_ = "sqlite:" + dir_.path() + "/scores.db";
      return;
    }
    NEED_POSTGRES(pg);
    pg_ = pg;
    dbName_ = pg->newDatabaseName();
    db_ = pg->url(dbName_);
  }

  // A new instance on this test's database with extra flags; port() is 0 when it did not start.
  std::unique_ptr<ServerProcess> server(std::vector<std::string> extra = {}, const std::string& db = "") {
    std::vector<std::string> args = {"--db", db.empty() ? db_ : db};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(dir_.path() + "/server" + std::to_string(++starts_) + ".log", args);
  }

  // Runs `scoreserver admin --db DB ARGS...`; gives its exit status and output.
  int admin(std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), {"admin", "--db", db_});
    return harness::runToEnd(args, out);
  }
  std::string admin(const std::vector<std::string>& args) {
    std::string out;
    EXPECT_EQ(admin(args, out), 0) << out;
    return out;
  }

  // Runs SQL straight on a database of this test (this test's own by default); gives the rows of
  // its last statement, each as its columns joined by "|".
  std::vector<std::string> sql(const std::string& statements, std::string db = "") {
    if (db.empty()) db = db_;
    std::vector<std::string> rows;
    if (db.rfind("sqlite:", 0) == 0) {
      sqlite3* lite = nullptr;
      EXPECT_EQ(sqlite3_open(db.substr(7).c_str(), &lite), SQLITE_OK);
      char* err = nullptr;
      auto collect = [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      };
      EXPECT_EQ(sqlite3_exec(lite, statements.c_str(), collect, &rows, &err), SQLITE_OK) << (err ? err : "");
      sqlite3_free(err);
      sqlite3_close(lite);
      return rows;
    }
    PGconn* c = PQconnectdb(db.c_str());
    PGresult* r = PQexec(c, statements.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) << PQerrorMessage(c);
    for (int i = 0; i < PQntuples(r); ++i) {
      std::string row;
      for (int col = 0; col < PQnfields(r); ++col) row += (col ? "|" : "") + std::string(PQgetvalue(r, i, col));
      rows.push_back(row);
    }
    PQclear(r);
    PQfinish(c);
    return rows;
  }

  // Another empty database of this test's store.
  std::string otherDatabase() {
    return GetParam() == "sqlite" ? "sqlite:" + dir_.path() + "/other.db" : pg_->url(pg_->newDatabaseName());
  }

  harness::TempDir dir_;
  std::string db_;
  std::string dbName_;
  harness::PgCluster* pg_ = nullptr;
  int starts_ = 0;
};

TEST_P(OperationsTest, TwoInstancesOnOneDatabaseServeIdenticalCorrectLists) {
  auto a = server(), b = server();
  ASSERT_NE(a->port(), 0) << a->log();
  ASSERT_NE(b->port(), 0) << b->log();
  submitConcurrentlyAndCheck({a->port(), b->port()});
}

TEST_P(OperationsTest, TiesRankInTheDatabasesOrderNotByTheHostsClocks) {
  // GIVEN two instances whose clocks are an hour apart
  auto ahead = server({"--clock-offset", "3600"}), behind = server();
  ASSERT_NE(ahead->port(), 0) << ahead->log();
  ASSERT_NE(behind->port(), 0) << behind->log();
  // WHEN equal scores arrive one after another at alternating instances
  ASSERT_EQ(submitTo(ahead->port(), "FIRST", 50).status, 200);
  ASSERT_EQ(submitTo(behind->port(), "SECOND", 50).status, 200);
  ASSERT_EQ(submitTo(ahead->port(), "THIRD", 50).status, 200);
  // THEN both rank them in the order they reached the database
  const Entries expected = ranked({{"FIRST", 50}, {"SECOND", 50}, {"THIRD", 50}});
  EXPECT_EQ(entries(ahead->port(), protocol::kAllTimePath), expected);
  EXPECT_EQ(entries(behind->port(), protocol::kAllTimePath), expected);
}

TEST_P(OperationsTest, AnInstanceWithOtherStoredSettingsRefusesToStart) {
  auto first = server();
  ASSERT_NE(first->port(), 0) << first->log();
  ASSERT_EQ(submitTo(first->port(), "KEEPER", 5).status, 200);
  struct Case {
    std::vector<std::string> flags;
    std::string stored, wanted;
  };
  for (const Case& c :
       std::vector<Case>{{{"--time-zone", "Europe/Berlin"}, "time zone UTC", "--time-zone Europe/Berlin"},
                         {{"--max-name-length", "10"}, "max name length 32", "--max-name-length 10"}}) {
    auto other = server(c.flags);
    EXPECT_EQ(other->port(), 0) << c.wanted;
    std::string log = other->log();
    EXPECT_NE(log.find(c.stored), std::string::npos) << log;
    EXPECT_NE(log.find(c.wanted), std::string::npos) << log;
  }
  // A setting that does not shape the standings may differ.
  auto shorter = server({"--list-length", "5"});
  EXPECT_NE(shorter->port(), 0) << shorter->log();
  for (const char* path : kLists) EXPECT_EQ(entries(first->port(), path), ranked({{"KEEPER", 5}})) << path;
  std::string settings = admin({"settings"});
  EXPECT_NE(settings.find("time zone: UTC"), std::string::npos) << settings;
  EXPECT_NE(settings.find("max name length: 32"), std::string::npos) << settings;
}

TEST_P(OperationsTest, AShorterStoredNameLengthMergesTheNamesThatBecomeOne) {
  auto s = server({"--max-name-length", "8"});
  ASSERT_NE(s->port(), 0) << s->log();
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{
           {"ABCDEFGH", 10}, {"ABCDEFXY", 20}, {"ABCDEF", 15}, {"ABCDE FG", 7}, {"SHORT", 3}})
    ASSERT_EQ(submitTo(s->port(), name, score).status, 200);
  s.reset();
  std::string out = admin({"set", "max-name-length", "6"});
  EXPECT_NE(out.find("changed from 8 to 6"), std::string::npos) << out;

  EXPECT_EQ(server({"--max-name-length", "8"})->port(), 0);
  s = server({"--max-name-length", "6"});
  ASSERT_NE(s->port(), 0) << s->log();
  for (const char* path : kLists)
    EXPECT_EQ(entries(s->port(), path), ranked({{"ABCDEF", 20}, {"ABCDE", 7}, {"SHORT", 3}})) << path;
  // A new submission of the cut name improves the merged standing.
  ASSERT_EQ(submitTo(s->port(), "ABCDEFZZ", 25).status, 200);
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath), ranked({{"ABCDEF", 25}, {"ABCDE", 7}, {"SHORT", 3}}));
}

TEST_P(OperationsTest, AZoneChangeRebuildsTheWindowsAsAServerInThatZoneWouldHaveStoredThem) {
  // Instants around Berlin's midnights, the start of summer time (2026-03-29 01:00 UTC, a Sunday)
  // and so the start of an ISO week, each 30 minutes from a boundary.
  const int64_t now = time(nullptr);
  const std::vector<std::pair<std::string, int64_t>> moments = {
      {"SAT LATE", 1774737000},    // 2026-03-28 22:30 UTC: Saturday 23:30 in Berlin
      {"SUN EARLY", 1774740600},   // 23:30 UTC: Sunday 00:30 in Berlin, the day before in UTC
      {"SUN SUMMER", 1774751400},  // 2026-03-29 02:30 UTC: 04:30 summer time
      {"SUN LATE", 1774819800},    // 21:30 UTC: Sunday 23:30 summer time
      {"MON EARLY", 1774823400},   // 22:30 UTC: Monday 00:30, a new week in Berlin only
  };
  auto submitAll = [&](const std::string& db, const std::string& zone) {
    for (const auto& [name, at] : moments) {
      auto s = server({"--time-zone", zone, "--clock-offset", std::to_string(at - now)}, db);
      ASSERT_NE(s->port(), 0) << s->log();
      ASSERT_EQ(submitTo(s->port(), name, 10).status, 200);
    }
  };
  // GIVEN one database filled by servers in Berlin time, another by servers in UTC
  const std::string direct = otherDatabase();
  submitAll(direct, "Europe/Berlin");
  submitAll(db_, "UTC");
  const char* windows = "SELECT kind, wkey, name FROM best WHERE kind <> 0 ORDER BY kind, wkey, name";
  ASSERT_NE(sql(windows), sql(windows, direct));
  // WHEN the second is moved to Berlin time, THEN its windows are those of the first
  admin({"set", "time-zone", "Europe/Berlin"});
  EXPECT_EQ(sql(windows), sql(windows, direct));
  const char* counts =
      "SELECT kind, wkey, level, bucket, n FROM rank_counts WHERE kind <> 0 AND n > 0 "
      "ORDER BY kind, wkey, level, bucket";
  EXPECT_EQ(sql(counts), sql(counts, direct));
}

TEST_P(OperationsTest, ASettingChangedWhileInstancesRunIsNeverMixedIntoTheStandings) {
  // GIVEN two running instances in UTC, with clients submitting to both all along
  auto a = server(), b = server();
  ASSERT_NE(a->port(), 0) << a->log();
  ASSERT_NE(b->port(), 0) << b->log();
  const int ports[] = {a->port(), b->port()};
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0}, stored{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      for (int j = 0; !stop; ++j) {
        Reply r = submitTo(ports[(c + j) % 2], "P" + std::to_string((c * 7 + j) % 10), c * 1000 + j + 1);
        ++(r.status == 200 ? stored : r.status == 503 ? refused : other);
        if (r.status != 200 && r.status != 503) ADD_FAILURE() << r.status << " " << r.body;
        ++sent;
      }
    });
  }
  // Waits until enough answers came, guarded against a hang only.
  auto waitUntil = [&](const std::function<bool()>& enough) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!enough() && other == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitUntil([&] { return stored >= 40; });
  // WHEN the stored time zone changes under them (UTC+12, no summer time)
  admin({"set", "time-zone", "Etc/GMT-12"});
  const int afterChange = sent + 40;
  waitUntil([&] { return sent >= afterChange; });
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(other.load(), 0);  // stored or refused, nothing else
  EXPECT_GT(refused.load(), 0);
  // THEN they store nothing more, saying why and how to go on
  const std::string before = sql("SELECT count(*) FROM submissions")[0];
  for (int port : ports) EXPECT_EQ(submitTo(port, "LATE", 1).status, 503);
  EXPECT_EQ(sql("SELECT count(*) FROM submissions")[0], before);
  EXPECT_EQ(sql("SELECT count(*) FROM submissions")[0], std::to_string(stored.load()));
  EXPECT_NE(a->logWith("restart it with --time-zone Etc/GMT-12").find("the stored time zone changed to Etc/GMT-12"),
            std::string::npos);
  // AND every daily standing is keyed by the new zone, every stored submission counted in one
  const char* misplaced = "SELECT count(*) FROM best WHERE kind = 1 AND wkey <> (at_ms + 43200000) / 86400000";
  const char* uncounted =
      "SELECT count(*) FROM submissions s WHERE NOT EXISTS (SELECT 1 FROM best b WHERE b.kind = 1 "
      "AND b.appid = s.appid AND b.type = s.type AND b.name = s.name AND "
      "b.wkey = (s.at_ms + 43200000) / 86400000 AND b.score >= s.score)";
  EXPECT_EQ(sql(misplaced)[0], "0");
  EXPECT_EQ(sql(uncounted)[0], "0");
  // AND an instance started with the new zone stores again
  a.reset();
  auto restarted = server({"--time-zone", "Etc/GMT-12"});
  ASSERT_NE(restarted->port(), 0) << restarted->log();
  EXPECT_EQ(submitTo(restarted->port(), "LATE", 1).status, 200);
}

TEST_P(OperationsTest, AdminDeletesNamesClearsBoardsAndPrunesOldSubmissions) {
  const std::string monthAgo = std::to_string(-30 * kDay);
  auto s = server({"--clock-offset", monthAgo});
  ASSERT_NE(s->port(), 0) << s->log();
  for (auto [name, score] : std::vector<std::pair<std::string, int>>{{"OLD", 5}, {"OLD", 9}, {"GONE", 4}})
    ASSERT_EQ(submitTo(s->port(), name, score).status, 200);
  s = server();
  ASSERT_NE(s->port(), 0) << s->log();
  ASSERT_EQ(submitTo(s->port(), "OLD", 3).status, 200);
  ASSERT_EQ(submitTo(s->port(), "BOB", 8).status, 200);
  ASSERT_EQ(submitTo(s->port(), "BOB", 6, 2).status, 200);
  ASSERT_EQ(submitTo(s->port(), "ALICE", 7, 2).status, 200);
  const Entries allTime = ranked({{"OLD", 9}, {"BOB", 8}, {"GONE", 4}});
  ASSERT_EQ(entries(s->port(), protocol::kAllTimePath), allTime);
  const Entries today = entries(s->port(), protocol::kDailyPath);
  const Entries thisWeek = entries(s->port(), protocol::kWeeklyPath);

  // Prune: only OLD's 5 goes (not a best anywhere that is still listed); every list stays.
  EXPECT_NE(admin({"prune", "--older-than-days", "7"}).find("pruned 1 submissions"), std::string::npos);
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath), allTime);
  EXPECT_EQ(entries(s->port(), protocol::kDailyPath), today);
  EXPECT_EQ(entries(s->port(), protocol::kWeeklyPath), thisWeek);
  // ... and the standings of that long-gone day are gone with it
  auto past = server({"--clock-offset", monthAgo});
  ASSERT_NE(past->port(), 0) << past->log();
  EXPECT_EQ(entries(past->port(), protocol::kDailyPath), Entries{});
  EXPECT_EQ(entries(past->port(), protocol::kAllTimePath), allTime);
  past.reset();
  EXPECT_NE(admin({"prune", "--older-than-days", "7"}).find("pruned 0 submissions"), std::string::npos);

  // Delete a name from one game and mode, then from all.
  EXPECT_NE(admin({"delete-name", "--appid", "50003", "--type", "1", "BOB"}).find("deleted 1 submissions of BOB"),
            std::string::npos);
  EXPECT_EQ(settled(s->port(), protocol::kAllTimePath, 1, ranked({{"OLD", 9}, {"GONE", 4}})),
            ranked({{"OLD", 9}, {"GONE", 4}}));
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath, 2), ranked({{"ALICE", 7}, {"BOB", 6}}));
  admin({"delete-name", "BOB"});
  for (const char* path : kLists)
    EXPECT_EQ(settled(s->port(), path, 2, ranked({{"ALICE", 7}})), ranked({{"ALICE", 7}})) << path;

  // Clear one board; the other stays.
  EXPECT_NE(admin({"clear", "--appid", "50003", "--type", "2"}).find("1 submissions deleted"), std::string::npos);
  for (const char* path : kLists) EXPECT_EQ(settled(s->port(), path, 2, Entries{}), Entries{}) << path;
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath), ranked({{"OLD", 9}, {"GONE", 4}}));
}

TEST_P(OperationsTest, ExportWritesEveryStandingOfAListAsCsvOrJson) {
  // The daily list is the UTC day's: a run that would cross midnight between its submissions and
  // the export (which would then find them under yesterday) waits for the new day first.
  const int64_t untilMidnight = 86400 - time(nullptr) % 86400;
  if (untilMidnight < 120) std::this_thread::sleep_for(std::chrono::seconds(untilMidnight + 1));
  auto s = server();
  ASSERT_NE(s->port(), 0) << s->log();
  for (auto [name, score] :
       std::vector<std::pair<std::string, int>>{{"DOE, JOHN", 10}, {"SAY \"HI\"", 8}, {"ANNA", 12}})
    ASSERT_EQ(submitTo(s->port(), name, score).status, 200);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(submitTo(s->port(), "LOW " + std::to_string(i), 1).status, 200);

  std::string csv = admin({"export", "--appid", "50003", "--type", "1", "--window", "all", "--format", "csv"});
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = csv.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(csv.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 124u) << csv;  // a header and every standing, past the served list length
  EXPECT_EQ(lines[0], "rank,name,score,submitted");
  const std::regex time(R"(,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
  EXPECT_EQ(std::regex_replace(lines[1], time, ""), "1,ANNA,12");
  EXPECT_EQ(std::regex_replace(lines[2], time, ""), "2,\"DOE, JOHN\",10");
  EXPECT_EQ(std::regex_replace(lines[3], time, ""), "3,\"SAY \"\"HI\"\"\",8");
  EXPECT_EQ(std::regex_replace(lines[123], time, ""), "123,LOW 119,1");

  nlohmann::json doc = nlohmann::json::parse(
      admin({"export", "--appid", "50003", "--type", "1", "--window", "daily", "--format", "json"}));
  time_t now = ::time(nullptr);
  char today[16];
  strftime(today, sizeof today, "%Y-%m-%d", gmtime(&now));
  EXPECT_EQ(doc["day"], today);
  EXPECT_EQ(doc["time_zone"], "UTC");
  ASSERT_EQ(doc["standings"].size(), 123u);
  EXPECT_EQ(doc["standings"][1]["name"], "DOE, JOHN");
  EXPECT_EQ(doc["standings"][1]["rank"], 2);
  EXPECT_EQ(doc["standings"][1]["score"], 10);
  EXPECT_EQ(doc["standings"][2]["name"], "SAY \"HI\"");
  EXPECT_EQ(nlohmann::json::parse(admin(
                {"export", "--appid", "50003", "--type", "2", "--window", "weekly", "--format", "json"}))["standings"],
            nlohmann::json::array());
}

TEST_P(OperationsTest, AnOldDatabaseIsMigratedForwardAndANewerOneRefused) {
  // GIVEN a database in the first layout, made before schema versions were kept
  const bool lite = GetParam() == "sqlite";
  const std::string id = lite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
  sql("CREATE TABLE submissions (id " + id +
      ", appid INTEGER NOT NULL, type INTEGER NOT NULL, "
      "name TEXT NOT NULL, score BIGINT NOT NULL, at_ms BIGINT NOT NULL, platform TEXT NOT NULL, "
      "device TEXT NOT NULL, resolution TEXT NOT NULL);"
      "CREATE TABLE best (appid INTEGER NOT NULL, type INTEGER NOT NULL, kind SMALLINT NOT NULL, wkey BIGINT NOT NULL, "
      "name TEXT NOT NULL, score BIGINT NOT NULL, at_ms BIGINT NOT NULL, sub_id BIGINT NOT NULL, "
      "PRIMARY KEY (appid, type, kind, wkey, name));"
      "CREATE INDEX best_rank ON best (appid, type, kind, wkey, score DESC, at_ms, sub_id);"
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO meta VALUES ('time_zone', 'UTC');"
      "INSERT INTO submissions (appid, type, name, score, at_ms, platform, device, resolution) "
      "VALUES (50003, 1, 'VETERAN', 77, 1000, 'L', 'D', '1x1');"
      "INSERT INTO best VALUES (50003, 1, 0, 0, 'VETERAN', 77, 1000, 1);");
  // WHEN a server starts on it, THEN it is brought forward and its standings still serve
  auto s = server();
  ASSERT_NE(s->port(), 0) << s->log();
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath), ranked({{"VETERAN", 77}}));
  ASSERT_EQ(submitTo(s->port(), "ROOKIE", 77).status, 200);
  EXPECT_EQ(entries(s->port(), protocol::kAllTimePath), ranked({{"VETERAN", 77}, {"ROOKIE", 77}}));
  s.reset();
  std::string settings = admin({"settings"});
  EXPECT_NE(settings.find("schema version: 3"), std::string::npos) << settings;
  EXPECT_NE(settings.find("max name length: 32"), std::string::npos) << settings;

  // A database from a newer scoreserver is left alone.
  sql("UPDATE meta SET value = '99' WHERE key = 'schema_version'");
  s = server();
  EXPECT_EQ(s->port(), 0);
  EXPECT_NE(s->log().find("schema version 99"), std::string::npos) << s->log();
  std::string out;
  EXPECT_EQ(admin({"settings"}, out), 1);
  EXPECT_NE(out.find("schema version 99"), std::string::npos) << out;
}

TEST_P(OperationsTest, ABackupTakenWhileServingRestoresTheLists) {
  auto s = server();
  ASSERT_NE(s->port(), 0) << s->log();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(submitTo(s->port(), "P" + std::to_string(i % 7), i).status, 200);
  std::vector<std::string> before;
  for (const char* path : kLists) before.push_back(listFrom(s->port(), path).body);

  // The backup as the README gives it, while the server keeps serving.
  std::string restored;
  const std::string backup = dir_.path() + "/backup";
  if (GetParam() == "sqlite") {
    ASSERT_EQ(std::system(("sqlite3 '" + dir_.path() + "/scores.db' \".backup '" + backup + "'\"").c_str()), 0);
    ASSERT_EQ(submitTo(s->port(), "AFTER BACKUP", 99).status, 200);
    // Restore: the backup file is a whole database; copy it where the server expects one.
    ASSERT_EQ(std::system(("cp '" + backup + "' '" + dir_.path() + "/restored.db'").c_str()), 0);
    restored = "sqlite:" + dir_.path() + "/restored.db";
  } else {
    ASSERT_EQ(std::system((pg_->bin() + "/pg_dump --format=custom --file='" + backup + "' '" + db_ + "'").c_str()), 0);
    ASSERT_EQ(submitTo(s->port(), "AFTER BACKUP", 99).status, 200);
    std::string name = pg_->newDatabaseName();
    restored = pg_->url(name);
    ASSERT_EQ(std::system((pg_->bin() + "/pg_restore --no-owner --dbname='" + restored + "' '" + backup + "'").c_str()),
              0);
  }
  s.reset();
  s = server({}, restored);
  ASSERT_NE(s->port(), 0) << s->log();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(listFrom(s->port(), kLists[i]).body, before[i]) << kLists[i];
}

INSTANTIATE_TEST_SUITE_P(Stores, OperationsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ScoreServerAdmin, EveryCommandHasHelpAndBadUsageIsRefused) {
  for (const char* command : {"delete-name", "clear", "prune", "export", "settings", "set"}) {
    std::string out;
    EXPECT_EQ(harness::runToEnd({"admin", command, "--help"}, out), 0) << command;
    EXPECT_NE(out.find(std::string("scoreserver admin [--db URL] ") + command), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(harness::runToEnd({"admin", "--help"}, out), 0);
  for (const char* command : {"delete-name", "clear", "prune", "export", "settings", "set"})
    EXPECT_NE(out.find(command), std::string::npos) << command;

  harness::TempDir dir;
  const std::string db = "sqlite:" + dir.path() + "/scores.db";
  std::ofstream(dir.path() + "/scores.db").flush();  // an empty file is an empty SQLite database
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"admin"}, 2, "Usage"},
      {{"admin", "--db", db, "bogus"}, 2, "unknown command bogus"},
      {{"admin", "--db", "sqlite:" + dir.path() + "/missing.db", "settings"}, 1, "no database at"},
      {{"admin", "--db", "mysql://root:topsecret@h/db", "settings"}, 1, "unknown database"},
      {{"admin", "--db", db, "clear", "--appid", "50003"}, 2, "needs --type"},
      {{"admin", "--db", db, "clear", "--appid", "0", "--type", "1"}, 2, "bad value for --appid"},
      {{"admin", "--db", db, "clear", "--appid", "50003", "--type", "1", "--window", "all"},
       2,
       "unknown option --window"},
      {{"admin", "--db", db, "delete-name"}, 2, "takes 1 argument"},
      {{"admin", "--db", db, "prune", "--older-than-days", "-1"}, 2, "bad value for --older-than-days"},
      {{"admin", "--db", db, "export", "--appid", "1", "--type", "1", "--window", "monthly", "--format", "csv"},
       2,
       "one of all|daily|weekly"},
      {{"admin", "--db", db, "export", "--appid", "1", "--type", "1", "--window", "all", "--format", "xml"},
       2,
       "one of csv|json"},
      {{"admin", "--db", db, "set", "colour", "blue"}, 2, "unknown setting colour"},
      {{"admin", "--db", db, "set", "time-zone", "Mars/Olympus"}, 2, "unknown time zone"},
      {{"admin", "--db", db, "set", "max-name-length", "0"}, 2, "1..255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harness::runToEnd(c.args, out), c.status) << c.args.back() << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("topsecret"), std::string::npos) << out;
  }
  // A name that looks like an option is given after "--".
  EXPECT_EQ(harness::runToEnd({"admin", "--db", db, "delete-name", "--", "-X-"}, out), 0) << out;
  EXPECT_NE(out.find("deleted 0 submissions of -X-"), std::string::npos) << out;
}

TEST(ScoreServerPostgres, LogsAKeyValueConnectionStringWithoutItsPassword) {
  NEED_POSTGRES(pg);
  std::string name = pg->newDatabaseName();
  harness::TempDir dir;
  // trust authentication ignores the password; libpq reads "password = ..." with spaces as well
  ServerProcess s(dir.path() + "/log", {"--db", "postgresql:host=" + pg->socketDir() + " port=5432 dbname=" + name +
                                                    " user=postgres password = topsecret"});
  ASSERT_NE(s.port(), 0) << s.log();
  EXPECT_EQ(s.log().find("topsecret"), std::string::npos) << s.log();
  EXPECT_NE(s.log().find("password=***"), std::string::npos) << s.log();
  std::string out;
  EXPECT_NE(harness::runToEnd(
                {"--listen", "127.0.0.1:0", "--db", "postgresql:host=" + dir.path() + " password=se cret"}, out),
            0);
  EXPECT_EQ(out.find("cret"), std::string::npos) << out;
}

TEST(ScoreServerPostgres, InstancesScaleOutThroughPgBouncerInTransactionMode) {
  NEED_POSTGRES(pg);
  const char* ci = std::getenv("CI");
  if (access("/usr/sbin/pgbouncer", X_OK) != 0) {
    if (ci && std::string(ci) == "true") FAIL() << "pgbouncer is required in CI (scripts/setup installs it)";
    GTEST_SKIP() << "pgbouncer is not installed";
  }
  harness::TempDir dir;
  harness::giveToPostgres(dir.path());  // PgBouncer refuses to run as root
  const std::string name = pg->newDatabaseName();
  constexpr int kPoolSize = 3;
  // Only a Unix socket in the test's own directory: no TCP port to choose or to race for.
  std::ofstream(dir.path() + "/pgbouncer.ini")
      << "[databases]\n"
      << "scores = host=" << pg->socketDir() << " port=" << harness::PgCluster::kSocketPort << " dbname=" << name
      << " user=postgres\n"
      << "notices = host=" << pg->socketDir() << " port=" << harness::PgCluster::kSocketPort << " dbname=" << name
      << " user=postgres pool_mode=session\n"
      << "[pgbouncer]\nlisten_addr =\nlisten_port = 6432\nunix_socket_dir = " << dir.path() << "\n"
      << "auth_type = trust\nauth_file = " << dir.path() << "/users.txt\npool_mode = transaction\n"
      << "default_pool_size = " << kPoolSize << "\nmax_client_conn = 100\n";
  std::ofstream(dir.path() + "/users.txt") << "\"postgres\" \"\"\n";
  std::vector<std::string> argv = {"/usr/sbin/pgbouncer", dir.path() + "/pgbouncer.ini"};
  if (geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  harness::Program bouncer(argv, dir.path() + "/pgbouncer.log");
  ASSERT_TRUE(harness::waitForFile(dir.path() + "/.s.PGSQL.6432")) << bouncer.log();

  // Three instances of eight connections each share the pooler's three server connections; their
  // change-notice connections go through a database in session mode.
  const std::string db = "postgresql:host=" + dir.path() + " port=6432 dbname=scores user=postgres";
  const std::string notices = "postgresql:host=" + dir.path() + " port=6432 dbname=notices user=postgres";
  std::vector<std::unique_ptr<ServerProcess>> servers;
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<ServerProcess>(
        dir.path() + "/server" + std::to_string(i) + ".log",
        std::vector<std::string>{"--db", db, "--db-connections", "8", "--db-listen", notices}));
    ASSERT_NE(servers.back()->port(), 0) << servers.back()->log() << bouncer.log();
    ports.push_back(servers.back()->port());
  }
  submitConcurrentlyAndCheck(ports);

  PGconn* c = PQconnectdb(pg->url(name).c_str());
  PGresult* r = PQexec(c,
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                       "pid <> pg_backend_pid()");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
  EXPECT_LE(std::atoi(PQgetvalue(r, 0, 0)), kPoolSize + 3);  // the pool, and one notice session each
  PQclear(r);
  PQfinish(c);
}

}  // namespace

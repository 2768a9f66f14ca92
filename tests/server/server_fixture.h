// The fixture of the black-box server tests: each test runs against SQLite and against a throwaway
// PostgreSQL database, starts the real scoreserver on it, and speaks to it as the game does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "server_harness.h"

using Entries = std::vector<std::vector<std::string>>;

constexpr int64_t kDay = 86400;

class ScoreServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      db_ = "sqlite:" + dir_.path() + "/scores.db";
      return;
    }
    NEED_POSTGRES(pg);
    db_ = pg->newDatabase();
  }

  // Starts (or restarts) the server on this test's database with extra flags.
  harness::ServerProcess& start(std::vector<std::string> extra = {}) {
    server_.reset();
    std::vector<std::string> args = {"--db", db_};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ =
        std::make_unique<harness::ServerProcess>(dir_.path() + "/server" + std::to_string(++starts_) + ".log", args);
    EXPECT_NE(server_->port(), 0) << server_->log();
    return *server_;
  }

  harness::Reply get(const std::string& target) { return harness::get(server_->port(), target); }

  // Stops the server and runs `scoreserver admin` on its database; expects it to succeed.
  std::string admin(std::vector<std::string> args) {
    server_.reset();
    args.insert(args.begin(), {"admin", "--db", db_});
    std::string out;
    EXPECT_EQ(harness::runToEnd(args, out), 0) << out;
    return out;
  }

  // Submits as the game does: every key in the game's order, values percent-encoded.
  harness::Reply submit(const std::string& name, int64_t score, int type = 1, int appid = 50003) {
    protocol::Query q = {{"appid", std::to_string(appid)},
                         {"type", std::to_string(type)},
                         {"username", name},
                         {"score", std::to_string(score)},
                         {"phone", ""},
                         {"telco", ""},
                         {"platform", "Linux"},
                         {"devicename", "Test PC"},
                         {"resolution", "1920x1080"}};
    return get(protocol::buildTarget(protocol::kSubmitPath, q));
  }

  // Fetches a list as the game does and parses it with the game's rule.
  protocol::ParsedScoreList list(const char* path, int type = 1, int appid = 50003) {
    harness::Reply r = get(protocol::buildTarget(
        path, {{"appid", std::to_string(appid)}, {"type", std::to_string(type)}, {"oldscore", "0"}}));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    protocol::ParsedScoreList parsed = protocol::parseScoreList(r.body);
    EXPECT_FALSE(parsed.head.empty()) << r.body;
    return parsed;
  }

  // The names of a list, in order.
  std::vector<std::string> names(const char* path, int type = 1) {
    std::vector<std::string> out;
    for (const auto& e : list(path, type).entries) out.push_back(e.empty() ? "" : e[0]);
    return out;
  }

  harness::TempDir dir_;
  std::string db_;
  std::unique_ptr<harness::ServerProcess> server_;
  int starts_ = 0;
};

// The database address as logged: libpq's own parser reads it, so no way of writing a password
// that libpq accepts can slip through.
#include <gtest/gtest.h>

#include "conninfo.h"

namespace {

using scoreserver::postgresConninfo;
using scoreserver::redactUrl;

TEST(ConnectionString, IsLoggedWithoutItsSecrets) {
  struct Case {
    std::string url, shown;
  };
  const std::vector<Case> cases = {
      {"sqlite:/var/lib/scoreserver/scores.db", "sqlite:/var/lib/scoreserver/scores.db"},
      {"postgresql://scores@db.example:5432/scores", "postgresql://scores@db.example:5432/scores"},
      {"postgresql://scores:topsecret@db.example:5432/scores", "postgresql://scores:***@db.example:5432/scores"},
      {"postgres://scores:topsecret@db.example/scores", "postgres://scores:***@db.example/scores"},
      {"postgresql://scores:p%40ss%3Aw%2Frd@db.example/scores", "postgresql://scores:***@db.example/scores"},
      {"postgresql://scores@db.example/scores?password=topsecret&sslmode=require",
       "postgresql://scores:***@db.example/scores?sslmode=require"},
      {"postgresql://:topsecret@db.example/scores", "postgresql://:***@db.example/scores"},
      {"postgresql://scores@[::1]:5433/scores", "postgresql://scores@[::1]:5433/scores"},
      {"postgresql://scores@/scores?host=/run/postgresql&port=5432",
       "postgresql://scores@/scores?host=%2Frun%2Fpostgresql&port=5432"},
      {"postgresql://scores:topsecret@a.example:5432,b.example:5433/scores",
       "postgresql://scores:***@/scores?host=a.example%2Cb.example&port=5432%2C5433"},
      {"postgresql://scores@db.example/scores?sslpassword=keyphrase",
       "postgresql://scores@db.example/scores?sslpassword=***"},
      {"postgresql:host=db.example password=topsecret dbname=scores",
       "postgresql:password=*** dbname=scores host=db.example"},
      {"postgresql:host=db.example password = topsecret dbname=scores",
       "postgresql:password=*** dbname=scores host=db.example"},
      {"postgresql:password='se cret' host=db.example", "postgresql:password=*** host=db.example"},
      {"postgresql:password='it\\'s \\\\ secret' user='the scores'", "postgresql:user='the scores' password=***"},
      {"postgresql:password=topsecret", "postgresql:password=***"},
      {"postgresql:host=db.example sslpassword = 'key phrase'", "postgresql:host=db.example sslpassword=***"},
      // libpq cannot read these: nothing of them is shown, as any piece may be the password
      {"postgresql:password=se cret host=db.example", "postgresql:(connection string not shown: libpq cannot read it)"},
      {"postgresql:password='topsecret", "postgresql:(connection string not shown: libpq cannot read it)"},
      {"postgresql://scores:topsecret@db.example/scores?nosuchkey=1",
       "postgresql:(connection string not shown: libpq cannot read it)"},
      {"mysql://root:topsecret@db.example/scores", "mysql:(rest not shown)"},
  };
  for (const Case& c : cases) {
    std::string shown = redactUrl(c.url);
    EXPECT_EQ(shown, c.shown) << c.url;
    for (const char* secret : {"topsecret", "se cret", "cret", "p%40ss", "it\\'s", "keyphrase", "key phrase"})
      EXPECT_EQ(shown.find(secret), std::string::npos) << c.url << " shows " << secret;
  }
}

TEST(ConnectionString, PostgresAddressesGiveTheirLibpqString) {
  EXPECT_EQ(postgresConninfo("postgresql://u@h/db"), "postgresql://u@h/db");
  EXPECT_EQ(postgresConninfo("postgres://u@h/db"), "postgres://u@h/db");
  EXPECT_EQ(postgresConninfo("postgresql:host=h dbname=db"), "host=h dbname=db");
  EXPECT_EQ(postgresConninfo("sqlite:scores.db"), "");
  EXPECT_EQ(postgresConninfo("mysql://h/db"), "");
}

}  // namespace

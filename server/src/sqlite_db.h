// Small helpers over the SQLite C API shared by the serving store and the admin commands:
// prepared statements with bound values, whole scripts, connections in WAL mode, and the schema
// (its migrations and the stored settings).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "settings.h"
#include "store.h"

namespace scoreserver::sqlite {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& reset();
  Statement& bind(int i, int64_t v);
  Statement& bind(int i, const std::string& v);
  // Steps once: true when a row is ready, false when done. Throws StoreError.
  bool step();
  void run() {
    while (step()) {
    }
  }
  int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  int columns() { return sqlite3_column_count(stmt_); }
  std::string text(int col);

 private:
  void check(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a script of statements without values. Throws StoreError.
void exec(sqlite3* db, const char* sql);
inline void exec(sqlite3* db, const std::string& sql) { exec(db, sql.c_str()); }

// Opens a connection in WAL mode with synchronous=FULL and a 10 s busy wait; create says whether a
// missing file is made. Throws StoreError.
sqlite3* openConnection(const std::string& path, bool create);

// Runs f inside BEGIN IMMEDIATE ... COMMIT, rolling back when it throws.
template <typename F>
void inTransaction(sqlite3* db, F&& f) {
  exec(db, "BEGIN IMMEDIATE");
  try {
    f();
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Sets a value in `meta`.
void setMeta(sqlite3* db, const char* key, const std::string& value);

// Brings the schema up to the newest version and reads the stored settings, in one write
// transaction. With wanted set, a setting not stored yet is stored, and one stored with another
// value makes it throw StoreError naming both. Gives the database's state.
StoredState prepareDatabase(sqlite3* db, const StandingsSettings* wanted);

}  // namespace scoreserver::sqlite

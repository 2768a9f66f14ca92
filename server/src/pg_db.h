// Small helpers over libpq shared by the serving store and the admin commands: statements with
// bound text parameters, connections, and the schema (its migrations and the stored settings).
#pragma once

#include <libpq-fe.h>

#include <string>
#include <utility>
#include <vector>

#include "settings.h"
#include "store.h"

namespace scoreserver::pg {

// Owns one PGresult.
struct Result {
  explicit Result(PGresult* r) : res(r) {}
  ~Result() { PQclear(res); }
  Result(Result&& o) noexcept : res(std::exchange(o.res, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int rows() const { return PQntuples(res); }
  std::string text(int row, int col) const { return PQgetvalue(res, row, col); }
  PGresult* res;
};

// The first line of a libpq message.
std::string firstLine(const char* msg);

// Runs one statement with text parameters; throws StoreError unless it gave rows or completed.
Result run(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {});

// Runs a script of statements without parameters. Throws StoreError.
void runScript(PGconn* c, const char* sql);

// Connects (naming the program "scoreserver" to the cluster unless the string names another).
// Throws StoreError; a string libpq cannot parse is never quoted, as it may hold a password.
PGconn* connect(const std::string& conninfo);

// Runs f inside BEGIN ... COMMIT holding the schema lock (a transaction-scoped advisory lock, so it
// works through a pooler in transaction mode), rolling back when it throws.
// Serving commits hold the same lock shared (kShareSchemaLock), so that a change of the stored
// settings waits for the commits under way and the commits after it see the new settings.
inline constexpr const char* kShareSchemaLock = "SELECT pg_advisory_xact_lock_shared(5000301)";
template <typename F>
void underSchemaLock(PGconn* c, F&& f) {
  runScript(c, "BEGIN; SET LOCAL client_min_messages = warning; SELECT pg_advisory_xact_lock(5000301);");
  try {
    f();
    runScript(c, "COMMIT");
  } catch (...) {
    PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
}

// Sets a value in `meta`.
void setMeta(PGconn* c, const char* key, const std::string& value);

// Brings the schema up to the newest version and reads the stored settings, under the schema lock
// so that servers starting together do not race. With wanted set, a setting not stored yet is
// stored, and one stored with another value makes it throw StoreError naming both.
StoredState prepareDatabase(PGconn* c, const StandingsSettings* wanted);

}  // namespace scoreserver::pg

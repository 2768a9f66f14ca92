#include "boards.h"

#include <algorithm>

#include "rank_counts.h"

namespace scoreserver {
namespace {

// Every statement names its list with ?1..?4 and reads one index range of best_rank (or of
// rank_counts' key), never the rows before it.
#define LIST_OF_BEST "appid = ?1 AND type = ?2 AND kind = ?3 AND wkey = ?4"
#define ROW_COLUMNS "SELECT name, score, at_ms, sub_id FROM best WHERE " LIST_OF_BEST

// Equal scores rank by the submission's number (the database's own order), as the game's lists do.
const char* kFromTop = ROW_COLUMNS " ORDER BY score DESC, sub_id LIMIT ?5";
const char* kTiesAfter = ROW_COLUMNS " AND score = ?5 AND sub_id > ?6 ORDER BY sub_id LIMIT ?7";
const char* kLowerScores = ROW_COLUMNS " AND score < ?5 ORDER BY score DESC, sub_id LIMIT ?6";
const char* kTiesBefore = ROW_COLUMNS " AND score = ?5 AND sub_id < ?6 ORDER BY sub_id DESC LIMIT ?7";
const char* kHigherScores = ROW_COLUMNS " AND score > ?5 ORDER BY score, sub_id DESC LIMIT ?6";
const char* kStandingOf = "SELECT score, at_ms, sub_id FROM best WHERE " LIST_OF_BEST " AND name = ?5";
// The standings before a place: those with a higher score, summed from the bucket counts, and those
// tied on its score that the database numbered earlier.
#define BUCKETS(lvl, lo, hi)                                                                                 \
  "(SELECT coalesce(sum(n), 0) FROM rank_counts WHERE " LIST_OF_BEST " AND level = " lvl " AND bucket > " lo \
  " AND bucket < " hi ")"
const char* kAhead = "SELECT " BUCKETS("?5", "?6", "?7") " + " BUCKETS("?8", "?9", "?10") " + " BUCKETS(
    "?11", "?12", "?13") " + " BUCKETS("?14", "?15", "?16") " + (SELECT count(*) FROM best WHERE " LIST_OF_BEST
                                                            " AND score = ?17 AND sub_id < ?18)";
const char* kPlayerRows =
    "SELECT type, score, at_ms, sub_id FROM best WHERE appid = ?1 AND name = ?2 AND kind = ?3 AND wkey = ?4";

std::vector<SqlValue> listParams(const Board& b) {
  return {int64_t(b.appid), int64_t(b.type), int64_t(static_cast<int>(b.window)), b.key};
}

int64_t number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

// A row without its rank from the columns name, score, at_ms, sub_id that start at `first`.
RankedRow unranked(SnapshotReader::Row& r, size_t first) {
  RankedRow row;
  row.name = std::move(r[first]);
  row.score = number(r[first + 1]);
  row.key = {row.score, number(r[first + 2]), number(r[first + 3])};
  return row;
}

// Rows of name, score, at_ms, sub_id, appended to out without ranks.
void appendRows(std::vector<SnapshotReader::Row> rows, std::vector<RankedRow>& out) {
  for (auto& r : rows) out.push_back(unranked(r, 0));
}

// The standings next to key on one side, nearest first, at most limit: the ties on its score on
// that side, then (when they are too few) the scores beyond it.
std::vector<RankedRow> rowsBeside(SnapshotReader& db, const Board& b, const RankKey& key, int limit, const char* ties,
                                  const char* beyond) {
  std::vector<RankedRow> out;
  auto p = listParams(b);
  p.insert(p.end(), {key.score, key.subId, int64_t(limit)});
  appendRows(db.query(ties, p), out);
  if (static_cast<int>(out.size()) < limit) {
    auto q = listParams(b);
    q.insert(q.end(), {key.score, int64_t(limit - static_cast<int>(out.size()))});
    appendRows(db.query(beyond, q), out);
  }
  return out;
}

// The standings strictly after key, in rank order, at most limit.
std::vector<RankedRow> rowsAfter(SnapshotReader& db, const Board& b, const RankKey& key, int limit) {
  return rowsBeside(db, b, key, limit, kTiesAfter, kLowerScores);
}

// The standings strictly before key, nearest first, at most limit.
std::vector<RankedRow> rowsBefore(SnapshotReader& db, const Board& b, const RankKey& key, int limit) {
  return rowsBeside(db, b, key, limit, kTiesBefore, kHigherScores);
}

// How many standings of the board come before key.
int64_t countAhead(SnapshotReader& db, const Board& b, const RankKey& key) {
  auto p = listParams(b);
  if (db.dialect() == SqlDialect::Postgres) {
    p.insert(p.end(), {key.score, key.subId});
    return number(db.query(kRankAheadCall, p).at(0).at(0));
  }
  for (const BucketRange& r : bucketsAbove(key.score)) p.insert(p.end(), {int64_t(r.level), r.lo, r.hi});
  p.insert(p.end(), {key.score, key.subId});
  return number(db.query(kAhead, p).at(0).at(0));
}

// Rank order: higher score first, then the submission the database numbered first.
bool ranksBefore(const RankKey& a, const RankKey& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.subId < b.subId;
}

void numberFrom(int64_t firstRank, std::vector<RankedRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i].rank = firstRank + static_cast<int64_t>(i);
}

std::optional<RankKey> standingOf(SnapshotReader& db, const Board& b, const std::string& name) {
  auto p = listParams(b);
  p.push_back(name);
  auto rows = db.query(kStandingOf, p);
  if (rows.empty()) return std::nullopt;
  return RankKey{number(rows[0][0]), number(rows[0][1]), number(rows[0][2])};
}

}  // namespace

RankedPage boardPage(Store& store, const Board& board, const std::optional<RankKey>& after, int limit) {
  RankedPage page;
  store.readSnapshot([&](SnapshotReader& db) {
    page = {};
    if (!after) {
      auto p = listParams(board);
      p.push_back(int64_t(limit + 1));
      appendRows(db.query(kFromTop, p), page.rows);
    } else {
      page.rows = rowsAfter(db, board, *after, limit + 1);
    }
    page.more = static_cast<int>(page.rows.size()) > limit;
    if (page.more) page.rows.resize(static_cast<size_t>(limit));
    if (!page.rows.empty()) numberFrom(after ? countAhead(db, board, page.rows.front().key) + 1 : 1, page.rows);
  });
  return page;
}

// The name's row and the rows on each side, from PostgreSQL's board_around in one statement: the
// count before the name, the rows above (at most reach) and below (at most reach + 1), any order.
static std::optional<RankedPage> aroundInOneStatement(SnapshotReader& db, const Board& board, const std::string& name,
                                                      int reach) {
  auto p = listParams(board);
  p.insert(p.end(), {name, int64_t(reach)});
  auto rows = db.query(kAroundCall, p);
  if (rows.empty()) return std::nullopt;
  int64_t rank = 0;
  std::vector<RankedRow> above, me, below;
  for (auto& r : rows) {
    int side = static_cast<int>(number(r[0]));
    if (side == 0) rank = number(r[5]) + 1;
    std::vector<RankedRow>& to = side < 0 ? above : side == 0 ? me : below;
    to.push_back(unranked(r, 1));
  }
  auto byRank = [](const RankedRow& x, const RankedRow& y) { return ranksBefore(x.key, y.key); };
  std::sort(above.begin(), above.end(), byRank);
  std::sort(below.begin(), below.end(), byRank);
  if (static_cast<int>(above.size()) > reach) above.erase(above.begin(), above.end() - reach);
  RankedPage page;
  page.more = static_cast<int>(below.size()) > reach;
  if (page.more) below.resize(static_cast<size_t>(reach));
  page.rows = std::move(above);
  page.rows.insert(page.rows.end(), me.begin(), me.end());
  page.rows.insert(page.rows.end(), below.begin(), below.end());
  numberFrom(rank - (static_cast<int64_t>(page.rows.size()) - 1 - static_cast<int64_t>(below.size())), page.rows);
  return page;
}

std::optional<RankedPage> boardAround(Store& store, const Board& board, const std::string& name, int reach) {
  std::optional<RankedPage> out;
  store.readSnapshot([&](SnapshotReader& db) {
    out.reset();
    if (db.dialect() == SqlDialect::Postgres) {
      out = aroundInOneStatement(db, board, name, reach);
      return;
    }
    std::optional<RankKey> me = standingOf(db, board, name);
    if (!me) return;
    int64_t rank = countAhead(db, board, *me) + 1;
    RankedPage page;
    page.rows = rowsBefore(db, board, *me, reach);
    std::reverse(page.rows.begin(), page.rows.end());
    page.rows.push_back({0, name, me->score, *me});
    std::vector<RankedRow> below = rowsAfter(db, board, *me, reach + 1);
    page.more = static_cast<int>(below.size()) > reach;
    if (page.more) below.resize(static_cast<size_t>(reach));
    page.rows.insert(page.rows.end(), below.begin(), below.end());
    numberFrom(rank - (static_cast<int64_t>(page.rows.size()) - 1 - static_cast<int64_t>(below.size())), page.rows);
    out = std::move(page);
  });
  return out;
}

std::vector<PlayerStanding> playerStandings(Store& store, int appid, const std::string& name, int64_t day,
                                            int64_t week) {
  std::vector<PlayerStanding> out;
  store.readSnapshot([&](SnapshotReader& db) {
    out.clear();
    const std::pair<Window, int64_t> windows[] = {{Window::AllTime, 0}, {Window::Day, day}, {Window::Week, week}};
    for (auto [window, key] : windows) {
      auto rows = db.query(kPlayerRows, {int64_t(appid), name, int64_t(static_cast<int>(window)), key});
      for (const auto& r : rows) {
        Board board{appid, static_cast<int>(number(r[0])), window, key};
        RankKey k{number(r[1]), number(r[2]), number(r[3])};
        out.push_back({board.type, window, countAhead(db, board, k) + 1, k.score});
      }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PlayerStanding& a, const PlayerStanding& b) { return a.type < b.type; });
  });
  return out;
}

}  // namespace scoreserver

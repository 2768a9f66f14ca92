// Counts of standings by score range, so a rank is found without walking the rows above it.
//
// rank_counts holds, for each list (appid, type, kind, wkey), how many standings have a score in each
// bucket of four levels: score >> 24, score >> 16, score >> 8 and the score itself. The number of
// standings with a score above s is then the sum of the buckets after s's own bucket within its
// parent, at each level: at most 255 rows per level (scores stay below 2^30, so under 64 at the top),
// whatever the number of standings. Triggers on `best` keep the counts in the same transaction as
// every change of a standing, whoever makes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"

namespace scoreserver {

// The bucket shifts, coarsest first.
inline constexpr int kRankLevels[] = {24, 16, 8, 0};

// The table and the triggers on `best` (idempotent); on PostgreSQL also the function rank_ahead
// (see kRankAheadCall).
std::string rankCountsSchema(SqlDialect dialect);

// Drops the triggers (rankCountsSchema makes them again), so that a rebuild of many standings is
// counted once afterwards instead of row by row.
std::string rankCountsDropTriggers(SqlDialect dialect);

// Statements that recount every bucket from `best` (run in one transaction, when the counts were
// never built or cannot be trusted).
std::string rankCountsRebuild();

// The key under which `meta` records that the counts are built.
inline constexpr const char* kRankCountsMetaKey = "rank_counts";

// Bucket bounds of the standings above a score at each level: the count is the sum of rows of
// that level with lo < bucket < hi (hi absent at the top level).
struct BucketRange {
  int level = 0;
  int64_t lo = 0;
  int64_t hi = 0;
};
std::vector<BucketRange> bucketsAbove(int64_t score);

// PostgreSQL's functions of the same reads, planned once per session: the standings of a list
// (?1..?4) before a place (score, sub_id: ?5, ?6), and the rows around a name (?5) with up to ?6
// rows on each side (see board_around in rank_counts.cpp for its columns).
inline constexpr const char* kRankAheadCall = "SELECT rank_ahead(?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr const char* kAroundCall =
    "SELECT side, name, score, at_ms, sub_id, ahead FROM board_around(?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace scoreserver

// Ranked reads of the standings for the JSON API: a page from the top or after a position, the rows
// around one name, and one name's place on every board. Ranks are positions in the same order as the
// game's lists (best score first, ties to the earlier submission), counted without walking the rows
// above: the store keeps how many standings hold each score range (see rank_counts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace scoreserver {

// One list: a game, a mode and a window with its key (0 for all time, else the day or week key).
struct Board {
  int appid = 0;
  int type = 0;
  Window window = Window::AllTime;
  int64_t key = 0;
};

// Where a standing stands in its list: its score (higher first), then the number the database gave
// the submission that set it (lower first). No two standings of one list share a key. The time is
// kept for the cursor's text only.
struct RankKey {
  int64_t score = 0;
  int64_t atMs = 0;
  int64_t subId = 0;
};

struct RankedRow {
  int64_t rank = 0;  // 1 for the best
  std::string name;
  int64_t score = 0;
  RankKey key;
};

// Rows in rank order, and whether any standing follows the last of them.
struct RankedPage {
  std::vector<RankedRow> rows;
  bool more = false;
};

// The first `limit` standings of a board after `after` (from the top when absent).
RankedPage boardPage(Store& store, const Board& board, const std::optional<RankKey>& after, int limit);

// The standing of `name` with up to `reach` standings above and below it; nothing when the name has
// no standing on the board.
std::optional<RankedPage> boardAround(Store& store, const Board& board, const std::string& name, int reach);

// One name's standing on one board of its game.
struct PlayerStanding {
  int type = 0;
  Window window = Window::AllTime;
  int64_t rank = 0;
  int64_t score = 0;
};

// The standings of `name` in every mode it has played, in the all-time, day and week windows given
// by their keys (ordered by mode, then window).
std::vector<PlayerStanding> playerStandings(Store& store, int appid, const std::string& name, int64_t day,
                                            int64_t week);

}  // namespace scoreserver

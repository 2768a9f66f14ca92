// The cursor of a page of the JSON API: an opaque text naming the list it belongs to and the rank key
// of the last row given, so the next page starts right after that row whatever was submitted since.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "boards.h"

namespace scoreserver {

struct PageCursor {
  Board board;
  RankKey after;
};

// URL-safe text (base64url without padding) of the cursor.
std::string encodeCursor(const PageCursor& cursor);

// The cursor of a text made by encodeCursor; nothing for any other text.
std::optional<PageCursor> decodeCursor(std::string_view text);

}  // namespace scoreserver

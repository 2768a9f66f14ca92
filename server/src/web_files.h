// The public page's files, compiled into the server at build time (server/web/ and the game's title
// picture), so the server needs no installed data to serve its page.
#pragma once

#include <cstddef>

namespace scoreserver {

struct EmbeddedFile {
  const char* name;  // "index.html", "board.css", "board.js", "title.png"
  const unsigned char* data;
  size_t size;
};

extern const EmbeddedFile kWebFiles[];
extern const size_t kWebFileCount;

}  // namespace scoreserver

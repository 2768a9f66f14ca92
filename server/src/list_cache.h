// Rendered list bodies kept in memory, so that a list is read from the database once per change
// rather than once per request. Each body is kept with the store's change count at the moment its
// read began; it is served only while the count is still the same, so a commit (here or, once the
// store learns of it, in another process or server) makes every older body stale at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace scoreserver {

struct ListKey {
  int appid = 0;
  int type = 0;
  int window = 0;
  int64_t windowKey = 0;  // 0 for all time, else the day or week key
  bool operator==(const ListKey& o) const {
    return appid == o.appid && type == o.type && window == o.window && windowKey == o.windowKey;
  }
};

class ListCache {
 public:
  // At most maxEntries bodies are kept (requests for many distinct games cannot grow it further).
  ListCache(size_t maxEntries = 4096) : maxEntries_(maxEntries) {}

  // The body kept for key when it was read at the current change count; changes 0 finds nothing.
  std::optional<std::string> find(const ListKey& key, uint64_t changes) const;
  // Keeps a body read from the store when the change count was changes (0: not kept).
  void keep(const ListKey& key, uint64_t changes, std::string body);

 private:
  struct Hash {
    size_t operator()(const ListKey& k) const {
      uint64_t h = static_cast<uint64_t>(k.appid) * 0x9E3779B97F4A7C15ULL;
      h ^= (static_cast<uint64_t>(k.type) << 8 | static_cast<uint64_t>(k.window)) + 0x632BE59BD9B4E019ULL + (h << 6);
      h ^= static_cast<uint64_t>(k.windowKey) * 0xC2B2AE3D27D4EB4FULL + (h >> 2);
      return static_cast<size_t>(h);
    }
  };
  struct Entry {
    uint64_t changes;
    std::string body;
  };
  size_t maxEntries_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<ListKey, Entry, Hash> entries_;
};

}  // namespace scoreserver

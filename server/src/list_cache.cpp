#include "list_cache.h"

#include <mutex>

namespace scoreserver {

std::optional<std::string> ListCache::find(const ListKey& key, uint64_t changes) const {
  if (changes == 0) return std::nullopt;
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.changes != changes) return std::nullopt;
  return it->second.body;
}

void ListCache::keep(const ListKey& key, uint64_t changes, std::string body) {
  if (changes == 0) return;
  std::unique_lock<std::shared_mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    // A read that began before a later commit must not replace a body read after it.
    if (it->second.changes <= changes) it->second = {changes, std::move(body)};
    return;
  }
  if (entries_.size() >= maxEntries_) {
    // Full: drop what is stale, or everything when nothing is.
    for (auto e = entries_.begin(); e != entries_.end();)
      e = e->second.changes != changes ? entries_.erase(e) : std::next(e);
    if (entries_.size() >= maxEntries_) entries_.clear();
  }
  entries_.emplace(key, Entry{changes, std::move(body)});
}

}  // namespace scoreserver

// Fuzzes the score server's handling of a request's query exactly as its handlers do it: the list
// and submission checks (percent decoding, keys, whole numbers, UTF-8, name cleaning), then for an
// accepted submission the SQL binding of a real SQLite store and the list body written from what
// the store gives back. The first byte picks list (even) or submission (odd); the rest is the raw
// query string after "?".
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "requests.h"
#include "store.h"

using namespace scoreserver;

namespace {

constexpr size_t kMaxQueryBytes = 2048;  // the server's defaults
constexpr size_t kMaxNameLength = 32;

size_t utf8Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A clean text may stand in a list field: UTF-8, no control character, no separator, no outer space.
void checkClean(const std::string& s, size_t maxChars) {
  FUZZ_CHECK(isUtf8(s));
  FUZZ_CHECK(utf8Chars(s) <= maxChars);
  for (unsigned char c : s) FUZZ_CHECK(c >= 0x20 && c != 0x7F && !protocol::isSeparator(static_cast<char>(c)));
  FUZZ_CHECK(s.find("\xC2\x80") == std::string::npos && s.find("\xC2\x9F") == std::string::npos);
  if (!s.empty()) FUZZ_CHECK(s.front() != ' ' && s.back() != ' ');
  FUZZ_CHECK(cleanText(s, maxChars) == s);  // cleaning is idempotent
}

// One store for the whole run, on tmpfs when there is one; begun afresh every few thousand adds so
// that the lists stay short.
std::unique_ptr<Store> gStore;
std::string gPath;
int gAdds = 0;

void removeFiles() {
  for (const char* ext : {"", "-wal", "-shm"}) unlink((gPath + ext).c_str());
}

Store& store() {
  if (!gStore || gAdds >= 4000) {
    gStore.reset();
    if (gPath.empty()) {
      const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
      gPath = std::string(dir) + "/updraft-fuzz-" + std::to_string(getpid()) + ".db";
      std::atexit(removeFiles);
    }
    removeFiles();
    gStore = openSqliteStore(gPath, StandingsSettings{}, 1);
    gAdds = 0;
  }
  return *gStore;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool submission = data[0] & 1;
  std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);

  // The generic check never echoes input in its error text.
  CheckedQuery cq = checkQuery(raw, submission ? protocol::kSubmitKeys : protocol::kListKeys);
  if (cq.error.empty()) {
    for (auto& [k, v] : cq.values) FUZZ_CHECK(isUtf8(v));
  }

  if (!submission) {
    ListRequest r = checkListRequest(raw, kMaxQueryBytes);
    if (r.refusal) {
      FUZZ_CHECK(r.refusal->status == 400 || r.refusal->status == 414);
      FUZZ_CHECK(!r.refusal->text.empty());
      return 0;
    }
    FUZZ_CHECK(r.appid >= 1 && r.appid <= kMaxAppId && r.type >= 1 && r.type <= kMaxType);
    FUZZ_CHECK(r.oldscore >= 0 && r.oldscore <= kMaxScore);
    auto rows = store().top(r.appid, r.type, Window::AllTime, 0, 100);
    for (auto& row : rows) checkClean(row.name, kMaxNameLength);
    return 0;
  }

  SubmitRequest r = checkSubmitRequest(raw, kMaxQueryBytes, kMaxNameLength);
  if (r.refusal) {
    FUZZ_CHECK(r.refusal->status == 400 || r.refusal->status == 414);
    FUZZ_CHECK(!r.refusal->text.empty());
    return 0;
  }
  Submission s = r.submission;
  FUZZ_CHECK(!s.name.empty());
  checkClean(s.name, kMaxNameLength);
  checkClean(s.platform, kMaxDeviceText);
  checkClean(s.device, kMaxDeviceText);
  checkClean(s.resolution, kMaxDeviceText);
  FUZZ_CHECK(s.score >= 0 && s.score <= kMaxScore);

  // Stored and read back byte for byte, and the list written from it parses to the same name.
  Store& db = store();
  s.atMs = 1700000000000 + gAdds;
  s.day = dayKey(s.atMs);
  s.week = weekKey(s.atMs);
  db.add(s);
  ++gAdds;
  bool found = false;
  auto rows = db.top(s.appid, s.type, Window::AllTime, 0, 100000);
  for (auto& row : rows) {
    checkClean(row.name, kMaxNameLength);
    if (row.name == s.name) {
      found = true;
      FUZZ_CHECK(row.score >= s.score);
    }
  }
  if (!found)
    std::fprintf(stderr, "name '%s' (%zu bytes) not among %zu rows after %d adds\n", s.name.c_str(), s.name.size(),
                 rows.size(), gAdds);
  FUZZ_CHECK(found);
  auto list = protocol::parseScoreList(protocol::writeScoreList("all time", {{s.name, "1", s.score}}));
  FUZZ_CHECK(list.entries.size() == 1 && list.entries[0].size() == 3 && list.entries[0][0] == s.name);
  return 0;
}

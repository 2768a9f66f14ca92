// Counts the guest instructions that qemu-user ran in the counted region of updraft_counted, from
// qemu's log of translated blocks and executed blocks (`-d in_asm,exec,nochain`), read from
// standard input. Only the main thread (qemu's cpu 0) counts, from the first block of
// updraftCountedRegion to the block of updraftCountEnd; one line for each such region.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

int main() {
  std::unordered_map<uint64_t, uint32_t> blockSize;  // guest address of a block -> instructions
  bool inBlock = false;
  uint64_t blockStart = 0;
  uint32_t blockInsns = 0;
  bool counting = false;
  int regions = 0;
  uint64_t counted = 0, blocks = 0, unknown = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "IN:", 3) == 0) {
      inBlock = true;
      blockInsns = 0;
      continue;
    }
    if (inBlock) {
      if (line[0] == '0' && line[1] == 'x') {
        if (blockInsns == 0) blockStart = std::strtoull(line, nullptr, 16);
        ++blockInsns;
        continue;
      }
      if (blockInsns > 0) blockSize[blockStart] = blockInsns;
      inBlock = false;
    }
    if (std::strncmp(line, "Trace 0: ", 9) != 0) continue;
    // Trace 0: 0xHOST [0000000000000000/GUESTPC/flags/cflags] symbol
    const char* slash = std::strchr(line, '/');
    if (!slash) continue;
    uint64_t pc = std::strtoull(slash + 1, nullptr, 16);
    const char* sym = std::strchr(line, ']');
    sym = sym ? sym + 1 : "";
    while (*sym == ' ') ++sym;
    if (!counting && std::strncmp(sym, "updraftCountedRegion", 20) == 0) counting = true;
    if (!counting) continue;
    auto it = blockSize.find(pc);
    if (it == blockSize.end()) {
      ++unknown;
    } else {
      counted += it->second;
    }
    ++blocks;
    if (std::strncmp(sym, "updraftCountEnd", 15) == 0) {
      std::printf("%llu instructions in %llu blocks (%llu blocks of unknown size)\n",
                  static_cast<unsigned long long>(counted), static_cast<unsigned long long>(blocks),
                  static_cast<unsigned long long>(unknown));
      ++regions;
      counting = false;
      counted = blocks = unknown = 0;
    }
  }
  if (regions == 0) {
    std::fprintf(stderr, "qemu_log_count: no counted region began and ended\n");
    return 1;
  }
  return 0;
}

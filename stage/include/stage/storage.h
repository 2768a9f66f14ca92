// The per-app document directory and whole-file reads and writes in it. On the desktop the
// directory is SDL's pref path for the build's organisation and app names (~/.local/share/<app>/);
// a test chooses its own. Writes go to a temporary file that is renamed over the old one, so a
// crash or a full disk never leaves a half-written file.
//
// A storage can instead keep its files in memory (MemoryFiles): the same names are taken and
// refused, reads have the same cap, and nothing reaches the file system. For runs that read and
// save thousands of times a second, such as the fuzz targets of the saved files.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace stage {

// Files held in memory, by name, as long as this lives. Not for use by several threads at once.
struct MemoryFiles {
  std::map<std::string, std::string> byName;
};

class Storage {
 public:
  // The longest file read() takes unless told otherwise.
  static constexpr size_t kDefaultMaxReadBytes = 1 << 20;

  explicit Storage(std::string directory);  // created when missing
  // Keeps its files in `files` (shared with whoever else holds it); no folder.
  explicit Storage(std::shared_ptr<MemoryFiles> files);
  const std::string& directory() const { return dir_; }  // "" in memory
  // The file's path in the directory; "" unless name is a plain file name, and in memory.
  std::string pathForFile(const std::string& name) const;
  // The file's content; nullopt when it is missing or unreadable, is not a regular file (a folder,
  // a FIFO or a device, also behind a symbolic link) or is longer than maxBytes. Never waits: a
  // FIFO is refused without waiting for a writer.
  std::optional<std::string> read(const std::string& name, size_t maxBytes = kDefaultMaxReadBytes) const;
  // Atomic; false on failure, with the reason in *error when given.
  bool write(const std::string& name, const std::string& data, std::string* error = nullptr) const;
  bool exists(const std::string& name) const;
  bool remove(const std::string& name) const;
  // Removes the temporary files ("NAME.tmp-XXXXXX") of writes that a crash or a kill interrupted;
  // answers how many. For the start of a run, before anything writes.
  size_t removeStaleTemporaries() const;
  // SDL's pref path for organisation and app ("" when it cannot be had).
  static std::string prefPath(const std::string& org, const std::string& app);

 private:
  std::string dir_;
  std::shared_ptr<MemoryFiles> memory_;  // set: the files are there, not in dir_
};

}  // namespace stage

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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace stage {

namespace detail {
class BackgroundWrites;
}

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
  // Atomic; false on failure, with the reason in *error when given. Background writes made before
  // land first.
  bool write(const std::string& name, const std::string& data, std::string* error = nullptr) const;

  // The outcome of a background write: whether it was written, and why not.
  using Written = std::function<void(bool ok, const std::string& error)>;
  // Writes as write() does, but on a worker thread, so that the caller (a frame) never waits on
  // the disk: an fsync on a TV box's flash can take longer than a frame. One file's writes land in
  // the order they were made; one still waiting when a newer write of the same file comes is
  // dropped for it (both `done`s then hear the newer one's outcome). Until it has landed, read()
  // and exists() answer as if it had, and write() and remove() first wait for it. `done` runs in
  // deliverWritten(), on the thread that calls it; in memory the write is made at once.
  void writeInBackground(const std::string& name, std::string data, Written done = {});
  // Runs the `done`s of the background writes that have ended, in the order they ended; with
  // settleFirst, first waits until every write made so far has ended (a loop on a virtual clock,
  // which must see the same outcomes at the same step on every run). The app's loop calls it at
  // every step.
  void deliverWritten(bool settleFirst = false);
  // Waits until every background write made so far has landed or failed (their `done`s still wait
  // for deliverWritten()). The storage's destruction waits for them too.
  void settle() const;

  bool exists(const std::string& name) const;
  bool remove(const std::string& name) const;
  // Removes the temporary files ("NAME.tmp-XXXXXX") of writes that a crash or a kill interrupted;
  // answers how many. For the start of a run, before anything writes.
  size_t removeStaleTemporaries() const;
  // SDL's pref path for organisation and app ("" when it cannot be had).
  static std::string prefPath(const std::string& org, const std::string& app);

 private:
  std::string unwritable(const std::string& name) const;

  std::string dir_;
  std::shared_ptr<MemoryFiles> memory_;  // set: the files are there, not in dir_
  // Made with the first background write; copies made after it share it.
  std::shared_ptr<detail::BackgroundWrites> background_;
};

}  // namespace stage

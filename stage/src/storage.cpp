// The document directory: whole-file reads, and writes that go through a temporary file in the
// same directory which is flushed to disk and renamed over the target, so a reader only ever sees
// the old content or the new one; such writes also on a worker thread (background_writes.h). Or
// the same in memory, where a write is one assignment.
#include "stage/storage.h"

#include "background_writes.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace stage {

namespace {

// Creates dir and every missing parent (like mkdir -p). Answers whether it exists afterwards.
bool makeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (!makeDirs(dir.substr(0, slash))) return false;
  }
  if (mkdir(dir.c_str(), 0755) == 0) return true;
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of data to fd, retrying short writes and interruptions.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes the directory entry (the rename) to disk; a failure here loses nothing already written.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A name that stays in its folder: no separator, no "..", no NUL.
bool isPlainName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// "NAME.tmp-" and the six characters mkstemp puts in place of its XXXXXX.
bool isTemporaryName(const std::string& name) {
  const std::string mark = ".tmp-";
  if (name.size() < mark.size() + 7) return false;
  size_t at = name.size() - 6 - mark.size();
  if (name.compare(at, mark.size(), mark) != 0) return false;
  for (size_t i = name.size() - 6; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The path of a plain file name in a folder ("/" included).
std::string joinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Writes data into the file `name` of dir through a temporary file in dir that is flushed to disk
// and renamed over it.
bool writeFile(const std::string& dir, const std::string& name, const std::string& data, std::string* error) {
  const std::string path = joinPath(dir, name);
  // Keeps the reason of the step that failed.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  makeDirs(dir);  // the folder may have been removed since start-up
  std::string tmpl = path + ".tmp-XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail("cannot create a file in " + dir);
  ::fchmod(fd, 0644);
  bool ok = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  if (!ok) fail("cannot write " + path);
  if (::close(fd) != 0 && ok) ok = fail("cannot write " + path);
  if (ok && ::rename(tmp.data(), path.c_str()) != 0) ok = fail("cannot replace " + path);
  if (!ok) {
    ::unlink(tmp.data());
    return false;
  }
  syncDirectory(dir);
  return true;
}

}  // namespace

Storage::Storage(std::string directory) : dir_(std::move(directory)) {
  // "/a/b/" and "/a/b" name the same folder; keep one form so paths join cleanly.
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  makeDirs(dir_);
}

Storage::Storage(std::shared_ptr<MemoryFiles> files) : memory_(std::move(files)) {
  if (!memory_) memory_ = std::make_shared<MemoryFiles>();
}

std::string Storage::pathForFile(const std::string& name) const {
  if (dir_.empty() || !isPlainName(name)) return "";
  return joinPath(dir_, name);
}

std::optional<std::string> Storage::read(const std::string& name, size_t maxBytes) const {
  if (memory_) {
    auto it = isPlainName(name) ? memory_->byName.find(name) : memory_->byName.end();
    if (it == memory_->byName.end() || it->second.size() > maxBytes) return std::nullopt;
    return it->second;
  }
  std::string path = pathForFile(name);
  if (path.empty()) return std::nullopt;
  if (background_)
    if (auto data = background_->unlanded(name)) return data->size() > maxBytes ? std::nullopt : data;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer, possibly forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) {  // it grew while being read
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

// Why a name cannot be written, or "" when it can.
std::string Storage::unwritable(const std::string& name) const {
  if (!isPlainName(name)) return "'" + name + "' is no plain file name";
  if (!memory_ && pathForFile(name).empty()) return "no folder to write '" + name + "' in";
  return "";
}

bool Storage::write(const std::string& name, const std::string& data, std::string* error) const {
  settle();  // a background write of the same file must not land over this one later
  std::string refused = unwritable(name);
  if (!refused.empty()) {
    if (error) *error = refused + ": " + std::strerror(EINVAL);
    return false;
  }
  if (memory_) {
    memory_->byName[name] = data;
    return true;
  }
  return writeFile(dir_, name, data, error);
}

void Storage::writeInBackground(const std::string& name, std::string data, Written done) {
  if (!background_) {
    // The worker writes with copies of what it needs, never through this object.
    background_ = std::make_shared<detail::BackgroundWrites>(
        [dir = dir_](const std::string& file, const std::string& content, std::string* error) {
          return writeFile(dir, file, content, error);
        });
  }
  std::string refused = unwritable(name);
  if (!refused.empty()) {
    background_->addOutcome(std::move(done), false, refused + ": " + std::strerror(EINVAL));
  } else if (memory_) {  // one assignment: nothing to wait for
    memory_->byName[name] = std::move(data);
    background_->addOutcome(std::move(done), true, "");
  } else {
    background_->add(name, std::move(data), std::move(done));
  }
}

void Storage::deliverWritten(bool settleFirst) {
  if (!background_) return;
  if (settleFirst) background_->settle();
  background_->deliver();
}

void Storage::settle() const {
  if (background_) background_->settle();
}

bool Storage::exists(const std::string& name) const {
  if (memory_) return isPlainName(name) && memory_->byName.count(name) > 0;
  std::string path = pathForFile(name);
  if (path.empty()) return false;
  if (background_ && background_->unlanded(name)) return true;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Storage::remove(const std::string& name) const {
  if (memory_) return isPlainName(name) && memory_->byName.erase(name) > 0;
  std::string path = pathForFile(name);
  if (path.empty()) return false;
  settle();  // a write still on its way would bring the file back
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

size_t Storage::removeStaleTemporaries() const {
  if (memory_) {  // a write in memory never leaves one; only a file given such a name
    size_t removed = 0;
    for (auto it = memory_->byName.begin(); it != memory_->byName.end();) {
      if (isTemporaryName(it->first)) {
        it = memory_->byName.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  }
  settle();
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return 0;
  size_t removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!isTemporaryName(name)) continue;
    std::string path = pathForFile(name);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::string Storage::prefPath(const std::string& org, const std::string& app) {
  char* p = SDL_GetPrefPath(org.empty() ? nullptr : org.c_str(), app.c_str());
  if (!p) return "";
  std::string out = p;
  SDL_free(p);
  return out;
}

}  // namespace stage

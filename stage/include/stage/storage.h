// The per-app document directory and whole-file reads and writes in it. On the desktop the
// directory is SDL's pref path for the build's organisation and app names (~/.local/share/updraft/);
// a test chooses its own. Writes go to a temporary file that is renamed over the old one, so a
// crash or a full disk never leaves a half-written file.
#pragma once
#include <optional>
#include <string>

namespace stage {

class Storage {
 public:
  explicit Storage(std::string directory);  // created when missing
  const std::string& directory() const { return dir_; }
  std::string pathForFile(const std::string& name) const;  // name must be a plain file name
  std::optional<std::string> read(const std::string& name) const;  // nullopt when missing/unreadable
  bool write(const std::string& name, const std::string& data) const;  // atomic; false on failure
  bool exists(const std::string& name) const;
  bool remove(const std::string& name) const;
  // SDL's pref path for organisation and app ("" when it cannot be had).
  static std::string prefPath(const std::string& org, const std::string& app);

 private:
  std::string dir_;
};

}  // namespace stage

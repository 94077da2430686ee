// A folder of the benchmark program's own under the temporary folder ($TMPDIR,
// else /tmp), removed with all it holds when the object goes: on a normal
// end, and also when the program gives up early because a set-up failed.
// The name is made unique, so two runs at once never share or remove each
// other's folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class TempFolder {
 public:
  TempFolder() = default;
  explicit TempFolder(const std::string& name) { Make(name); }
  ~TempFolder() { Remove(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Makes "<name>-XXXXXX" (any folder made before goes first); false when the
  // temporary folder cannot hold it.
  bool Make(const std::string& name) {
    Remove();
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return false;
    std::string pattern = (base / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    m_path = pattern + "/";
    return true;
  }

  void Remove() {
    if (m_path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
  }

  // Ends with '/'; empty while no folder is made.
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace bench

// Test support: a fresh directory that is removed with everything in it, in
// TMPDIR (under CTest the build tree's test-tmp, never the machine's /tmp).
#ifndef TESTING_SCRATCH_DIR_H_
#define TESTING_SCRATCH_DIR_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fakes {

// Makes a directory with a unique name under the system's temporary directory, so tests running
// side by side do not meet. It cannot be copied, because two owners would remove the same tree.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ringhold.XXXXXX").string();
    // mkdtemp() fills in the six X in place and returns a pointer into `pattern`, hence the copy
    // into path_.
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // With an error_code a failed removal is not thrown out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    // A missing file reads as an empty string; Exists() tells the two apart.
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::string path_;
};

}  // namespace fakes

#endif  // TESTING_SCRATCH_DIR_H_

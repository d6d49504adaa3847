// Fuzz support: one scratch directory per fuzzing process, removed when the
// process ends, for targets that must go through real files.
#ifndef TESTS_FUZZ_FUZZ_FILES_H_
#define TESTS_FUZZ_FUZZ_FILES_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

class FuzzDir {
 public:
  // The process's directory, made on first use in TMPDIR (the build tree's:
  // CTest gives the replays test-tmp, scripts/run-fuzz the fuzzers
  // build/fuzz/tmp).
  static const std::string& Path() {
    static FuzzDir dir;
    return dir.path_;
  }
  static std::string File(const std::string& name) { return Path() + "/" + name; }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::exists(File(name), ignored);
  }
  // Removes every file the last input left.
  static void Clear() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Path(), ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  FuzzDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ringhold-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~FuzzDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_FILES_H_

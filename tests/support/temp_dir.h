// A temporary directory that lives as long as the object, and whole-file
// helpers for the tests.
#pragma once

#include <string>

namespace kelvor::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Bytes written as hexadecimal pairs, blanks ignored: Hex("46 42 50 52").
std::string Hex(const std::string& pairs);
// Bytes shown as hexadecimal pairs, for failure messages.
std::string ShowHex(const std::string& bytes);

}  // namespace kelvor::testsupport

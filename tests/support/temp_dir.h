#pragma once

#include <string>

// A fresh directory under /tmp, removed with everything in it at the end of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file_text(const std::string& path);
void write_file_text(const std::string& path, const std::string& text);
// Writes `text` beside `path` and renames it into place: a reader sees the old
// text or the new one, never a part, and a new inode. Throws when it cannot.
void replace_file_text(const std::string& path, const std::string& text);

#pragma once

#include <string>

namespace nautil_test {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const {
        return path_;
    }
    std::string file(const std::string &name) const; // path of name inside the directory
    void write(const std::string &name, const std::string &content, int mode = 0644) const;
    std::string read(const std::string &name) const; // the file's bytes; "" when missing
    bool exists(const std::string &name) const;

  private:
    std::string path_;
};

} // namespace nautil_test

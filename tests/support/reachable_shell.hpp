#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace nautil_test {

// A copy of the built shell that any user can start. The build may lie where
// only its owner can reach it (a clone under /root, or in any folder of mode
// 700), so a test that runs the shell as another user runs this copy, made
// in a fresh folder of mode 755 under the temporary directory. When every
// folder above that one cannot be searched by others too, there is no such
// copy, and reason() says why.
class ReachableShell {
  public:
    ReachableShell();

    const std::string &path() const { // empty when no copy could be made
        return path_;
    }
    const std::string &reason() const {
        return reason_;
    }

  private:
    TempDir place_;
    std::string path_;
    std::string reason_;
};

} // namespace nautil_test

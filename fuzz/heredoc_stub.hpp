#pragma once

#include <string>
#include <vector>

// The stand-in for the here-document stage in the fuzz targets: no reader
// process and no terminal. tov_heredoc notes its delimiter and gives a fresh
// descriptor on /dev/null; tov_heredoc_drop reads nothing.

void nautil_fuzz_heredocs_reset();
std::size_t nautil_fuzz_heredocs_count();
// The delimiters, in the order the stage asked for them.
const std::vector<std::string> &nautil_fuzz_heredocs_delimiters();
// Every descriptor handed out since the reset, and the last one (-1: none).
const std::vector<int> &nautil_fuzz_heredocs_fds();
int nautil_fuzz_heredocs_last();

#pragma once

#include <string>

// The Debian package that make deb builds (packaging/build-deb), built once
// per run by the fixture maintainer.package.build (tests/docs/docs.cmake).
namespace nautil_test {

// The file of the package folder whose name ends with suffix, the debug
// symbols' package left aside; empty when there is none.
std::string package_file(const std::string &suffix);

// Why the fixture built no package (a tool is missing); empty when it built
// one. What the build said is package_log().
std::string package_skipped();
std::string package_log();

} // namespace nautil_test

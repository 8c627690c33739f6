#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "nautil.hpp"
#include "support/long_line.hpp"

namespace {

using nautil_test::long_line;

// The processor time of this thread, in seconds: time spent waiting while
// other tests hold the processors does not count.
double thread_seconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of a few runs, in seconds: the least disturbed by the rest of the machine.
template <typename Body> double best_time(Body body) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double start = thread_seconds();
        body();
        best = std::min(best, thread_seconds() - start);
    }
    return best;
}

double normalize_time(const std::string &line) {
    return best_time([&] {
        char *out = tov_normalizer(line.c_str());
        ASSERT_NE(out, nullptr);
        free(out);
    });
}

double check_time(const std::string &line) {
    return best_time([&] {
        t_data data = {};
        ASSERT_EQ(tov_syntatic_verif(&data, line.c_str()), 0);
    });
}

// Sixteen times the line must cost about sixteen times as much; a cost that
// grew with the square of the length would give 256. The wide gap keeps the
// verdict clear on a machine busy with other tests.
constexpr double k_max_ratio = 40.0;

TEST(FrontEndTiming, SixteenTimesTheLineCostsLessThanFortyTimesAsMuch) {
    const std::string small = long_line(64 * 1024);
    const std::string large = long_line(1024 * 1024);
    double normalize_ratio = normalize_time(large) / normalize_time(small);
    double check_ratio = check_time(large) / check_time(small);
    RecordProperty("normalizer_ratio", std::to_string(normalize_ratio));
    RecordProperty("syntax_check_ratio", std::to_string(check_ratio));
    EXPECT_LT(normalize_ratio, k_max_ratio);
    EXPECT_LT(check_ratio, k_max_ratio);
}

} // namespace

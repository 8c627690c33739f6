/*
 * Tests for ASCII digits and letters by range, so the locale plays no part.
 */
#include "libtovx/libtovx.hpp"

int tov_isalnum(int c) {
    return tov_isdigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

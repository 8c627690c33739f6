/*
 * Gives 1 for the codes '0' to '9' and 0 for every other int.
 */
#include "libtovx/libtovx.hpp"

int tov_isdigit(int c) {
    return c >= '0' && c <= '9';
}

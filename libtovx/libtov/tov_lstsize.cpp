/*
 * Counts nodes by following next to null, so the list must not be circular.
 */
#include "libtovx/libtovx.hpp"

int tov_lstsize(t_list *lst) {
    int size = 0;
    for (; lst != nullptr; lst = lst->next)
        ++size;
    return size;
}

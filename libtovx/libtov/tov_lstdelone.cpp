/*
 * Frees one node and its content without relinking its neighbours, so next must be saved
 * beforehand.
 */
#include <cstdlib>

#include "libtovx/libtovx.hpp"

void tov_lstdelone(t_list *lst, void (*del)(void *)) {
    if (lst == nullptr || del == nullptr)
        return;
    if (lst->content != nullptr)
        del(lst->content);
    std::free(lst);
}

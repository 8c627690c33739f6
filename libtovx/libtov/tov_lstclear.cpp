/*
 * Frees a list from its head on and leaves *lst null; a null del frees nothing.
 */
#include "libtovx/libtovx.hpp"

void tov_lstclear(t_list **lst, void (*del)(void *)) {
    if (lst == nullptr || del == nullptr)
        return;
    while (*lst != nullptr) {
        // Read now, because the node is gone after the next call.
        t_list *next = (*lst)->next;
        tov_lstdelone(*lst, del);
        *lst = next;
    }
}

#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "input/display/wide/parts.hpp"
#include "libtovx/libtovx.hpp"

// The echo of plain lines too wide for one screen line, as Readline writes
// it, without a call to Readline for each: a line of a length that has a
// template (input/display/wide/wide_probe.cpp) is the template with its own bytes put in.
//
// A length is asked for the second time it is seen: a line whose length
// comes once costs one call to Readline, as without templates.

namespace {

// The template for lines of len bytes after prompt, kept or made now, or
// false when Readline is to show this one. *made is a template that the store
// had no room for, the caller's to free.
[[nodiscard]] bool template_for(const char *prompt, std::size_t len, t_wide_template *kept,
                                t_wide_template *made) {
    *made = t_wide_template{};
    switch (tov_wide_find(prompt, len, kept)) {
    case t_wide_known::kept:
        return true;
    case t_wide_known::refused:
        return false;
    case t_wide_known::never:
        tov_wide_note(prompt, len, t_wide_known::once);
        return false;
    case t_wide_known::once:
        break;
    }
    if (!tov_wide_prompt_whole(prompt))
        return false;
    if (!tov_wide_derive(prompt, len, made)) {
        tov_wide_note(prompt, len, t_wide_known::refused);
        return false;
    }
    if (!tov_wide_keep(prompt, len, made, kept)) {
        *kept = *made;
        return true;
    }
    tov_wide_template_free(made);
    return true;
}

} // namespace

const char *tov_wide_render(const char *prompt, const char *line, std::size_t len,
                            std::size_t *size) {
    *size = 0;
    if (len > k_wide_longest) {
        *size = tov_wide_long_echo(prompt, line, len);
        return *size == 0 ? nullptr : tov_wide_out(*size);
    }
    t_wide_template kept = {};
    t_wide_template made = {};
    if (len == 0 || !template_for(prompt, len, &kept, &made))
        return nullptr;
    char *out = tov_wide_out(kept.size);
    if (out != nullptr) {
        std::memcpy(out, kept.bytes, kept.size);
        for (std::size_t k = 0; k < kept.count; ++k)
            std::memcpy(out + kept.runs[k].at, line + kept.runs[k].index, kept.runs[k].count);
        *size = kept.size;
    }
    tov_wide_template_free(&made);
    return out;
}

bool tov_wide_echo(const char *prompt, const char *line, std::size_t len) {
    std::size_t size = 0;
    const char *echo = tov_wide_render(prompt, line, len, &size);
    if (echo == nullptr)
        return false;
    tov_rl_hold_prompt(prompt);
    struct iovec part = {const_cast<char *>(echo), size};
    tov_writev_fd(&part, 1, STDOUT_FILENO);
    tov_wide_shrink();
    return true;
}

void tov_wide_end(void) {
    tov_wide_store_end();
    tov_wide_prompt_forget();
    tov_wide_long_forget();
    tov_wide_out_free();
}

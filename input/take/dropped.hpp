#pragma once

// Why the last tov_input_line gave no line although the input goes on.
enum class t_dropped {
    none,        // it did not: the input has ended
    broken,      // an interrupt caught the line half read, or a byte of it went missing
    lost,        // the line could not be held for want of memory
    read_failed, // the input cannot be read: it ends here
};

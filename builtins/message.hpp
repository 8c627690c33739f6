#pragma once

#include <csignal>
#include <cstddef>
#include <sys/uio.h>

// For the builtin routines only: a message or a line of output made of
// several texts goes out in one write, so that it never comes apart among the
// output of other processes.

extern "C" {

// The count texts, one after the other, in one write to fd. For messages:
// one that cannot be written is dropped, as there is nowhere to say so.
void tov_say(int fd, const char *const *texts, std::size_t count);

// What a builtin's output watches: the count of interrupts that the
// shell's SIGINT handler keeps, and what the shell does once one has ended an
// output, before the builtin gives its status. Until it is set, nothing ends
// an output.
void tov_output_watch(volatile const sig_atomic_t *interrupts, void (*interrupted)(void));

// A builtin's output: all the bytes of the count pieces to fd, in one write
// when fd takes them. A write that falls short goes on with the rest, and
// one that finds fd unable to take bytes now (EAGAIN) waits until it can.
// An interrupt (Ctrl-C) during the output ends it. 0 when every byte was
// written; else the errno of the write that failed, EINTR when an interrupt
// ended it, and ENOSPC for a write that took nothing.
[[nodiscard]] int tov_output(int fd, const struct iovec *pieces, std::size_t count);
// The same for count texts.
[[nodiscard]] int tov_output_texts(int fd, const char *const *texts, std::size_t count);
// The status of the builtin name after its output ended with error (a result
// of tov_output): 0 for none; 130 for an interrupt, as a program that Ctrl-C
// ends gives; else 1 after
// "nautil: NAME: write error: REASON" on standard error.
[[nodiscard]] int tov_output_status(const char *name, int error);
}

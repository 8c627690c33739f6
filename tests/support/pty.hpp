#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temp_dir.hpp"

// Pseudo-terminal driver: starts nautil on a new terminal (forkpty), types
// text and keys into it and waits, with a timeout, for text on the screen.
// Readline may move the cursor or clear the line with escape sequences;
// screen() strips escape sequences and carriage returns so tests match plain
// text.
//
// nautil keeps the terminal out of bracketed-paste mode, so that a pasted
// newline ends the line as Enter does: a terminal in that mode would wrap
// every paste in markers and Readline would keep its newlines inside the
// line. The driver checks it for every test: a Pty whose program turned the
// mode on or off (ESC [ ? 2004 h or l) adds a test failure when it goes.

namespace nautil_test {

struct PtyOptions {
    std::vector<std::string> env;  // empty means basic_env() plus TERM=xterm
    std::string cwd;               // empty means the test's own
    std::vector<std::string> argv; // empty means the built nautil alone
    // With argv empty: prefix NAUTIL_TEST_WRAPPER when set. Off by default:
    // valgrind 3.19 restarts a pselect6 that a signal interrupted with a bad
    // mask pointer, so Readline, which waits for keys with pselect, reads an
    // error and the shell ends at the first Ctrl-C or Ctrl-\ typed at a prompt.
    bool use_wrapper = false;
    // With no NAUTIL_HISTFILE in env: the shell's history file is one of its
    // own in a fresh folder, so that no test reads or writes the history
    // of the real home. False leaves the history variables as env has them.
    bool own_history = true;
    // The terminal's size at start; 0 means 24 rows of 80 columns.
    unsigned short rows = 0;
    unsigned short columns = 0;
};

// raw with escape sequences (CSI, OSC, and two- or three-byte ESC sequences),
// carriage returns and bells removed. An escape sequence cut off at the end is
// dropped, so the result for a prefix of a stream is a prefix of the result
// for the whole stream.
std::string strip_terminal_codes(const std::string &raw);

// The first sequence in raw that sets or resets the terminal's bracketed-paste
// mode (private mode 2004, alone or among other modes: ESC [ ? 1 ; 2004 h),
// or "" when there is none.
std::string paste_mode_switch(const std::string &raw);

class Pty {
  public:
    explicit Pty(const PtyOptions &options = {});
    // Ends the shell if it still runs, and adds a test failure when the raw
    // output holds a switch of bracketed-paste mode.
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    void type(const std::string &bytes); // raw bytes, as typed
    void enter() {
        type("\r");
    }
    void ctrl_c() {
        type("\x03");
    }
    void ctrl_backslash() {
        type("\x1c");
    }
    void ctrl_d() {
        type("\x04");
    }
    void up() {
        type("\x1b[A");
    }
    // The terminal's new size, as a window resized by hand gives it: the
    // kernel sends SIGWINCH to the terminal's foreground group.
    void resize(unsigned short rows, unsigned short columns);

    // Waits until text appears on the screen after the last mark(); true when
    // it did, false at the timeout or once the shell has ended without it.
    // Time limits are multiplied by timeout_scale() under a wrapper.
    bool wait_for(const std::string &text, int timeout_ms = 5000);
    // Later waits look only at what arrives after this point.
    void mark();
    // Everything read so far with escape sequences and carriage returns removed.
    std::string screen();
    // The same, from the last mark() on.
    std::string since_mark();
    // What came since the mark once nothing more arrives for a while.
    std::string settled();
    std::string raw() const {
        return raw_;
    }
    // Waits for the shell to end; its exit status, 128 + signal, or -1 at the timeout.
    int wait_exit(int timeout_ms = 5000);
    pid_t pid() const {
        return pid_;
    }
    int master() const {
        return master_;
    }

  private:
    void pump(int timeout_ms); // reads what is available into raw_
    pid_t pid_ = -1;
    int master_ = -1;
    std::string raw_;
    std::size_t mark_ = 0; // index into the stripped screen
    int status_ = -1;
    bool exited_ = false;
    bool eof_ = false;                 // the terminal's other side has been closed
    int scale_ = 1;                    // timeout_scale() when the shell runs under a wrapper
    std::unique_ptr<TempDir> history_; // the folder of the shell's own history file
};

} // namespace nautil_test

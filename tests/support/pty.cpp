#include "support/pty.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/driver.hpp"
#include "support/spawn.hpp"

namespace nautil_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned short k_rows = 24;
constexpr unsigned short k_columns = 80;
// How often a wait looks again whether the shell has ended.
constexpr int k_poll_slice_ms = 20;

constexpr char k_escape = '\x1b';

// Past the end of the escape sequence that starts at i (raw[i] is ESC), or
// raw.size() when it is cut off.
std::size_t skip_escape(const std::string &raw, std::size_t i) {
    std::size_t n = raw.size();
    if (i + 1 >= n)
        return n;
    char kind = raw[i + 1];
    if (kind == '[') {
        // CSI: parameter bytes, intermediate bytes, one final byte.
        std::size_t j = i + 2;
        while (j < n && raw[j] >= 0x20 && raw[j] <= 0x3f)
            ++j;
        return j < n ? j + 1 : n;
    }
    if (kind == ']') {
        // OSC: ended by BEL or by ESC backslash.
        for (std::size_t j = i + 2; j < n; ++j) {
            if (raw[j] == '\a')
                return j + 1;
            if (raw[j] == k_escape && j + 1 < n && raw[j + 1] == '\\')
                return j + 2;
        }
        return n;
    }
    // ESC, intermediate bytes such as "(" of a character-set choice, one final byte.
    std::size_t j = i + 1;
    while (j < n && raw[j] >= 0x20 && raw[j] <= 0x2f)
        ++j;
    return j < n ? j + 1 : n;
}

// Whether the CSI sequence raw[start, end) is ESC [ ? <modes> h or l, with
// mode 2004 among its modes.
bool switches_paste_mode(const std::string &raw, std::size_t start, std::size_t end) {
    constexpr std::string_view k_paste_mode = "2004";
    if (end < start + 4 || raw[start + 1] != '[' || raw[start + 2] != '?')
        return false;
    char final_byte = raw[end - 1];
    if (final_byte != 'h' && final_byte != 'l')
        return false;
    std::string_view modes(raw.data() + start + 3, end - 1 - (start + 3));
    for (;;) {
        std::size_t semicolon = modes.find(';');
        if (modes.substr(0, semicolon) == k_paste_mode)
            return true;
        if (semicolon == std::string_view::npos)
            return false;
        modes.remove_prefix(semicolon + 1);
    }
}

// text with ESC shown as "ESC", for a failure message.
std::string readable(const std::string &text) {
    std::string shown;
    for (char c : text)
        shown += c == k_escape ? std::string("ESC") : std::string(1, c);
    return shown;
}

} // namespace

std::string paste_mode_switch(const std::string &raw) {
    for (std::size_t i = raw.find(k_escape); i != std::string::npos;
         i = raw.find(k_escape, i + 1)) {
        std::size_t end = skip_escape(raw, i);
        if (switches_paste_mode(raw, i, end))
            return raw.substr(i, end - i);
    }
    return "";
}

std::string strip_terminal_codes(const std::string &raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == k_escape) {
            i = skip_escape(raw, i);
            continue;
        }
        if (c != '\r' && c != '\a')
            text += c;
        ++i;
    }
    return text;
}

Pty::Pty(const PtyOptions &options) {
    std::vector<std::string> argv = options.argv;
    if (argv.empty()) {
        argv = shell_command(options.use_wrapper);
        if (wrapper_active(options.use_wrapper))
            scale_ = timeout_scale();
    }
    std::vector<std::string> env = options.env;
    if (env.empty()) {
        env = basic_env();
        env.push_back("TERM=xterm");
    }
    const bool names_history = std::any_of(env.begin(), env.end(), [](const std::string &entry) {
        return entry.starts_with("NAUTIL_HISTFILE=");
    });
    if (options.own_history && !names_history) {
        history_ = std::make_unique<TempDir>();
        env.push_back("NAUTIL_HISTFILE=" + history_->file("history"));
    }
    CStrings child_argv(argv);
    CStrings child_env(env);
    winsize size = {};
    size.ws_row = options.rows != 0 ? options.rows : k_rows;
    size.ws_col = options.columns != 0 ? options.columns : k_columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0)
        exec_child(options.cwd.c_str(), child_argv.get(), child_env.get());
    if (pid_ < 0) {
        master_ = -1;
        exited_ = true;
        eof_ = true;
        return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    pump(0);
    const std::string paste_switch = paste_mode_switch(raw_);
    if (!paste_switch.empty())
        ADD_FAILURE() << "the terminal was switched into or out of bracketed-paste mode ("
                      << readable(paste_switch) << "); raw output:\n"
                      << readable(raw_);
    if (pid_ > 0 && !exited_) {
        // The shell leads its own session; its children share its group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int wait_status;
        waitpid(pid_, &wait_status, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void Pty::resize(unsigned short rows, unsigned short columns) {
    if (master_ < 0)
        return;
    winsize size = {};
    size.ws_row = rows;
    size.ws_col = columns;
    EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0) << std::strerror(errno);
}

void Pty::pump(int timeout_ms) {
    if (master_ < 0 || eof_)
        return;
    pollfd watch = {master_, POLLIN, 0};
    if (poll(&watch, 1, timeout_ms) <= 0)
        return;
    // EIO once every descriptor of the terminal's other side is closed.
    if (!read_available(master_, raw_))
        eof_ = true;
}

void Pty::type(const std::string &bytes) {
    if (master_ < 0)
        return;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(5000) * scale_;
    std::size_t done = 0;
    while (done < bytes.size() && !eof_ && Clock::now() < deadline) {
        ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // The terminal's input is full: read meanwhile so that the shell,
        // which may be blocked writing its echo, can go on.
        pollfd watch = {master_, POLLOUT | POLLIN, 0};
        poll(&watch, 1, k_poll_slice_ms);
        if (watch.revents & POLLIN)
            pump(0);
    }
}

bool Pty::wait_for(const std::string &text, int timeout_ms) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms) * scale_;
    for (;;) {
        pump(0);
        if (since_mark().find(text) != std::string::npos)
            return true;
        if (eof_ || Clock::now() >= deadline)
            return false;
        pump(std::min(ms_until(deadline), k_poll_slice_ms * 5));
    }
}

void Pty::mark() {
    pump(0);
    mark_ = screen().size();
}

std::string Pty::screen() {
    return strip_terminal_codes(raw_);
}

std::string Pty::since_mark() {
    std::string all = screen();
    return mark_ < all.size() ? all.substr(mark_) : std::string();
}

std::string Pty::settled() {
    std::string shown = since_mark();
    for (int round = 0; round < 50; ++round) {
        wait_for(std::string(1, '\0'), 300);
        if (since_mark() == shown)
            break;
        shown = since_mark();
    }
    return shown;
}

int Pty::wait_exit(int timeout_ms) {
    if (exited_)
        return status_;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms) * scale_;
    for (;;) {
        int wait_status;
        if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status_of(wait_status);
            // What the shell wrote last may still wait in the terminal.
            pump(0);
            return status_;
        }
        if (Clock::now() >= deadline)
            return -1;
        // Reading keeps a shell that writes on its way out from blocking.
        if (eof_)
            poll(nullptr, 0, k_poll_slice_ms);
        else
            pump(std::min(ms_until(deadline), k_poll_slice_ms));
    }
}

} // namespace nautil_test

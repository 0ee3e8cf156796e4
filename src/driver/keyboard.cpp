/*
 * Reads single key bytes from a descriptor in one of two ways, chosen by isatty when the keyboard
 * is made. A terminal leaves line mode and echo at the first poll or read and gets its settings
 * back when the object is destroyed. Pipes and files are read as they are and report no waiting
 * key. Both ways share one blocking read.
 */
#include "driver/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "driver/terminal_keyboard.h"

namespace {

int read_byte(int fd) {
    unsigned char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return c;
        // A read interrupted by a signal handler is tried again; other errors return -1, just as
        // the end of input does.
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

class Stream_Keyboard : public Keyboard {
  public:
    explicit Stream_Keyboard(int fd) : fd_(fd) {}
    bool key_waiting() override { return false; }
    int read_key() override { return read_byte(fd_); }

  private:
    int fd_;
};

class Terminal_Keyboard : public Keyboard {
  public:
    explicit Terminal_Keyboard(int fd) : fd_(fd) {}
    ~Terminal_Keyboard() override {
        if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    Terminal_Keyboard(const Terminal_Keyboard&) = delete;
    Terminal_Keyboard& operator=(const Terminal_Keyboard&) = delete;

    bool key_waiting() override {
        make_raw();
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    int read_key() override {
        make_raw();
        return read_byte(fd_);
    }

  private:
    // The terminal is changed only when keys are wanted, so runs without
    // p and x leave it alone.
    void make_raw() {
        // saved_ must keep the settings from before the change, so it is not read again once raw_
        // is set. After a failure raw_ stays false and the next call tries again.
        if (raw_ || tcgetattr(fd_, &saved_) != 0) return;
        termios t = saved_;
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        raw_ = tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    int fd_;
    bool raw_ = false;
    termios saved_{};
};

}  // namespace

std::unique_ptr<Keyboard> make_keyboard(int fd) {
    if (::isatty(fd)) return std::make_unique<Terminal_Keyboard>(fd);
    return std::make_unique<Stream_Keyboard>(fd);
}

std::unique_ptr<Keyboard> make_console_keyboard() { return make_keyboard(STDIN_FILENO); }

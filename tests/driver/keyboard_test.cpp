/*
 * Tests what make_keyboard returns for a terminal and for other input, over real descriptors. A
 * pseudo-terminal lets the test type keys and watch the terminal flags, and a pipe stands for
 * redirected input. The terminal keyboard changes the flags on first use and puts them back when
 * it is destroyed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "driver/terminal_keyboard.h"

namespace {

// A pseudo-terminal: the test types on the master side, the keyboard reads the slave.
struct Pty {
    int master = -1, slave = -1;
    // Each step needs the one before. A failure leaves slave at -1, which the test takes as a
    // reason to skip.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

TEST(Terminal_Keyboard, KeysWithoutEchoAndTheTerminalComesBack) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
    const tcflag_t before = pty.lflag();
    // If line mode were already off, the later check that it is turned off would prove nothing.
    ASSERT_TRUE(before & ICANON);
    {
        // Lives in its own block so that its destructor has run before the flags are compared at
        // the end.
        auto keyboard = make_keyboard(pty.slave);
        EXPECT_EQ(pty.lflag(), before);  // untouched until keys are wanted
        EXPECT_FALSE(keyboard->key_waiting());
        EXPECT_FALSE(pty.lflag() & (ICANON | ECHO));
        ASSERT_EQ(::write(pty.master, "k", 1), 1);
        // The byte may take a moment to arrive, so this polls for about 100 ms.
        for (int i = 0; i < 100 && !keyboard->key_waiting(); ++i) usleep(1000);
        EXPECT_TRUE(keyboard->key_waiting());  // one key, no line feed needed
        EXPECT_EQ(keyboard->read_key(), 'k');
        EXPECT_FALSE(keyboard->key_waiting());
    }
    EXPECT_EQ(pty.lflag(), before);
}

TEST(Stream_Keyboard, NoKeyIsEverWaitingAndReadsTakeOneByte) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ::close(fds[1]);
    auto keyboard = make_keyboard(fds[0]);
    EXPECT_FALSE(keyboard->key_waiting());
    EXPECT_EQ(keyboard->read_key(), 'a');
    EXPECT_EQ(keyboard->read_key(), 'b');
    // The write end is closed, so after two bytes the read meets the end of the pipe.
    EXPECT_EQ(keyboard->read_key(), -1);
    ::close(fds[0]);
}

}  // namespace

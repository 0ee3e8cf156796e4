#pragma once
// The keyboard on a given file descriptor, for the console and for tests on a
// pseudo-terminal.

#include <memory>

#include "driver/keyboard.h"

// A terminal on fd: keys are seen without echo and without waiting for a line
// feed from the first key test or read on, and the terminal's own settings
// come back when the keyboard goes. Any other fd: no key is ever waiting and
// read_key reads one byte.
std::unique_ptr<Keyboard> make_keyboard(int fd);

#pragma once
// The console keyboard: a test for a waiting key and a read without echo.

#include <memory>

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    virtual bool key_waiting() = 0;
    virtual int read_key() = 0;  // -1 at the end of input
};

// The terminal on standard input when it is one (raw, restored on every exit
// path); otherwise a keyboard where no key is ever waiting and read_key reads
// one byte.
std::unique_ptr<Keyboard> make_console_keyboard();

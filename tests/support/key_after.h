#pragma once
// A keyboard whose one key ('q') is waiting from its calls-th question on.

#include "driver/keyboard.h"

class Key_After : public Keyboard {
  public:
    explicit Key_After(int calls) : calls_before_key_(calls) {}
    bool key_waiting() override { return ++asked_ > calls_before_key_ && reads_ == 0; }
    int read_key() override { return ++reads_, 'q'; }
    int asked_ = 0, reads_ = 0, calls_before_key_;
};

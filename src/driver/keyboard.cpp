// STUB: replaced by the driver's implementation.
#include "driver/keyboard.h"

namespace {
class No_Keyboard : public Keyboard {
public:
    bool key_waiting() override { return false; }
    int read_key() override { return -1; }
};
}  // namespace

std::unique_ptr<Keyboard> make_console_keyboard() { return std::make_unique<No_Keyboard>(); }

/*
 * Appends each call to one shared list in the order made and also writes copied bytes into the
 * frame, so a caller can check the calls or the picture.
 */
#include "display/memory_board.h"

int Memory_Board::set_videomode(int mode, int style) {
    calls.push_back({"set_videomode", {mode, style}, {}});
    return videomode_result_;
}

void Memory_Board::configure(int config, int page) {
    calls.push_back({"configure", {config, page}, {}});
}

void Memory_Board::drawing_setup(int a, int b, int c, int d, int32_t mask) {
    calls.push_back({"drawing_setup", {a, b, c, d, mask}, {}});
}

void Memory_Board::host_to_board(const uint8_t* host, uint32_t board_bit_address, int count,
                                 int flags) {
    // A negative count copies no bytes, but the record keeps it as passed.
    std::vector<uint8_t> bytes(host, host + (count > 0 ? count : 0));
    calls.push_back({"host_to_board", {board_bit_address, count, flags}, bytes});
    frame.write(board_bit_address, host, count);
}

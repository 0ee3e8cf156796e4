#pragma once
// A board in host memory that keeps every call made to it: for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "display/board.h"
#include "display/frame_buffer.h"

struct Board_Call {
    std::string name;            // "set_videomode", "configure", "drawing_setup", "host_to_board"
    std::vector<int64_t> args;   // the arguments in order (host_to_board: address, count, flags)
    std::vector<uint8_t> bytes;  // host_to_board: the bytes copied
    bool operator==(const Board_Call&) const = default;
};

class Memory_Board : public Board {
  public:
    explicit Memory_Board(int lines = 512, int videomode_result = 1)
        : frame(lines), videomode_result_(videomode_result) {}

    int set_videomode(int mode, int style) override;
    void configure(int config, int page) override;
    void drawing_setup(int a, int b, int c, int d, int32_t mask) override;
    void host_to_board(const uint8_t* host, uint32_t board_bit_address, int count,
                       int flags) override;

    std::vector<Board_Call> calls;
    Frame_Buffer frame;

  private:
    int videomode_result_;
};

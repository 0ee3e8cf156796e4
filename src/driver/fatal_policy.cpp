/*
 * Turns an error kind into its way of ending the run by indexing a constant table.
 */
#include "driver/fatal_policy.h"

#include <array>

namespace {

// Rows must follow the order of Fatal_Kind. DISPLAY's -1 leaves run_program as 255, because -1 &
// 0xFF is 255.
constexpr std::array<Fatal_Policy, FATAL_KIND_COUNT> POLICIES{{
    /* STARTUP    */ {Fatal_Policy::STDOUT, false, 0},
    /* PARSE      */ {Fatal_Policy::STDERR, false, 0},
    /* FAILURE    */ {Fatal_Policy::STDOUT, false, 1},
    /* CLOSE_DOWN */ {Fatal_Policy::STDOUT, true, 1},
    /* TRACE      */ {Fatal_Policy::STDOUT, true, 0},
    /* KEY_STOP   */ {Fatal_Policy::STDOUT, true, 0},
    /* DISPLAY    */ {Fatal_Policy::STDOUT, false, -1},
    /* INTERRUPT  */ {Fatal_Policy::STDOUT, true, 130},
    /* TERMINATE  */ {Fatal_Policy::STDOUT, true, 143},
}};
static_assert(static_cast<int>(Fatal_Kind::TERMINATE) + 1 == FATAL_KIND_COUNT);

}  // namespace

const Fatal_Policy& fatal_policy(Fatal_Kind kind) { return POLICIES[static_cast<size_t>(kind)]; }

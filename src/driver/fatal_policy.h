#pragma once
// How each kind of Fatal_Error ends the run.

#include "core/error.h"

struct Fatal_Policy {
    enum Stream { STDOUT, STDERR };
    Stream stream;    // where the message goes
    bool close_down;  // the close-down step runs after the message
    int status;       // the exit status (the low 8 bits reach the shell)
};

const Fatal_Policy& fatal_policy(Fatal_Kind kind);

#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a run cleanly: a small thread waits for
// them and raises a flag that the driver checks before the output file is
// opened and the render loop at the start of every line. The run then ends
// as a key-hit stop does, with status 128 + the signal's number.

#include <atomic>
#include <memory>

struct Run;

struct Interrupt_Flag {
    std::atomic<int> signal{0};  // the signal that asked for the end, 0 while none did
};

// While it lives, SIGINT and SIGTERM are blocked in the calling thread (and in
// every thread it starts later) and taken by a watcher thread that sets flag.
// A second signal while the first still waits to be seen ends the process at
// once by that signal, the terminal on standard input given its settings back.
class Interrupt_Watch {
  public:
    explicit Interrupt_Watch(Interrupt_Flag& flag);
    ~Interrupt_Watch();  // stops the watcher and restores the signal mask
    Interrupt_Watch(const Interrupt_Watch&) = delete;
    Interrupt_Watch& operator=(const Interrupt_Watch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The exit status for a signal that ended a run: 130 for SIGINT, 143 for SIGTERM.
int interrupt_status(int signal);

// When a signal has asked for the end: a PNG without traced rows is removed,
// close_all runs, and the run ends (a Fatal_Error of the signal's kind, no statistics).
void stop_if_interrupted(Run& run);

#pragma once
// The built `trace` as a running process, for tests that act on it while it
// works (signals) or give it a terminal (the progress bar).

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_trace.h"

class Trace_Process {
  public:
    // Starts `trace args...` in the sandbox with SIGINT and SIGTERM at their
    // defaults. Standard output goes to the file ".stdout". Standard error
    // goes to ".stderr", or with on_terminal to a new pseudo-terminal (which
    // is then standard input too).
    Trace_Process(const Sandbox& box, const std::vector<std::string>& args,
                  bool on_terminal = false);
    ~Trace_Process();  // kills the process if it still runs
    Trace_Process(const Trace_Process&) = delete;
    Trace_Process& operator=(const Trace_Process&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    void type(const std::string& keys) const;  // on the terminal (on_terminal only)
    bool running();  // false once it has ended (then wait() returns at once)
    // Waits for the end (reading the terminal until then): the exit status,
    // or -1 when the process was killed by a signal.
    int wait();

    std::string out() const;                                   // standard output
    std::string err() const;                                   // standard error (the file)
    const std::string& terminal() const { return terminal_; }  // all it wrote to the terminal
    // The terminal's local modes as the process left them (on_terminal only).
    unsigned terminal_lflag() const { return lflag_; }

  private:
    void drain(int timeout_ms);

    const Sandbox& box_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string terminal_;
    unsigned lflag_ = 0;
};

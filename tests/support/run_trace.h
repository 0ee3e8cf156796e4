#pragma once
// Runs the built `trace` binary in a fresh temporary directory and collects
// what it wrote: standard output, standard error, exit status and files.

#include <string>
#include <vector>

struct Trace_Result {
    std::string out;
    std::string err;
    int status = -1;  // exit status 0-255, or -1 when killed by a signal
    std::string dir;  // the working directory of the run (kept until the Sandbox goes)
};

class Sandbox {
  public:
    Sandbox();   // makes a fresh empty directory
    ~Sandbox();  // removes it with everything in it
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;  // whole file, binary; empty when missing
    bool exists(const std::string& name) const;

    // Runs `trace args...` inside the directory with standard input from
    // stdin_data (empty: /dev/null).
    Trace_Result run(const std::vector<std::string>& args,
                     const std::string& stdin_data = {}) const;

  private:
    std::string dir_;
};

// Runs `program args...` inside the sandbox's directory as Sandbox::run runs
// trace (program is a path, not looked up in PATH).
Trace_Result run_program(const Sandbox& box, const std::string& program,
                         const std::vector<std::string>& args, const std::string& stdin_data = {});

// Runs any command line through /bin/sh in the sandbox directory; for outside
// tools (ImageMagick, netpbm). Returns the exit status and fills out.
int run_shell(const Sandbox& box, const std::string& command, std::string* out = nullptr);

/*
 * Starts an X server as a child process, learns from it which display number it took, and ends it
 * when the object goes out of scope. A second class swaps the DISPLAY environment variable and
 * puts it back in its destructor. The two are independent: the user hands the server's display
 * string to the variable. Declared after the server, the variable is destroyed first, so DISPLAY
 * is restored before the server stops.
 */
#pragma once
// A private X server (Xvfb) for the length of one test, and DISPLAY set for
// the test and put back after it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

class Private_X_Server {
  public:
    // screen: "WIDTHxHEIGHTxDEPTH". The server names its display through a
    // pipe (-displayfd); display() is empty when none could be started.
    explicit Private_X_Server(const std::string& screen = "640x480x24") {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child sees the pipe's write end as descriptor 3, the number passed to -displayfd
        // below.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string words[] = {"Xvfb", "-displayfd", "3",         "-screen",
                               "0",    screen,       "-nolisten", "tcp"};
        char* argv[9];
        for (int i = 0; i < 8; ++i) argv[i] = words[i].data();
        argv[8] = nullptr;
        // A pid_ of -1 keeps the destructor from signalling a process that was not started.
        if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        // Ends at the newline, after 10 seconds of silence or at end of file. End of file can be
        // seen only because the parent closed its own write end first. "99\n" gives ":99".
        while (pid_ > 0 && poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Private_X_Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the child, so no zombie stays behind.
            waitpid(pid_, nullptr, 0);
        }
    }
    Private_X_Server(const Private_X_Server&) = delete;
    Private_X_Server& operator=(const Private_X_Server&) = delete;
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class Display_Variable {
  public:
    explicit Display_Variable(const char* value) {
        // Copied into a string because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
        value ? setenv("DISPLAY", value, 1) : unsetenv("DISPLAY");
    }
    ~Display_Variable() { had_ ? setenv("DISPLAY", old_.c_str(), 1) : unsetenv("DISPLAY"); }
    Display_Variable(const Display_Variable&) = delete;
    Display_Variable& operator=(const Display_Variable&) = delete;

  private:
    std::string old_;
    bool had_ = false;
};

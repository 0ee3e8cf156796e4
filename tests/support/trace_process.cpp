/*
 * Starts the trace binary and returns while it runs, through forkpty when it needs a terminal and
 * through posix_spawn otherwise. The exit is collected in running() alone: wait() loops on it, and
 * the destructor kills and then calls wait(). ended_ stops a second waitpid on a pid that may
 * already belong to another process. In terminal mode the parent has to keep reading the master
 * side, or the child blocks once the terminal's buffer is full; running() and wait() do this
 * through drain().
 */
#include "support/trace_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

Trace_Process::Trace_Process(const Sandbox& box, const std::vector<std::string>& args,
                             bool on_terminal)
    : box_(box) {
    // Built before the fork, since the child must not allocate memory between fork and exec.
    std::vector<std::string> words{TRACE_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out_file = box.path(".stdout"), err_file = box.path(".stderr");

    if (on_terminal) {
        // A fixed size makes output that depends on the terminal's width the same wherever the
        // test runs.
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            sigset_t none;
            // Blocked and ignored signals survive an exec, so whatever the test runner set is
            // undone here.
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            // Only standard output leaves the terminal; input and standard error stay on it.
            int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(box.dir().c_str()) != 0) _exit(127);
            ::execv(TRACE_BINARY, argv.data());
            // _exit skips the exit handlers and stdio buffers copied from the parent. A failed
            // start shows up as status 127.
            _exit(127);
        }
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, box.dir().c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&pid_, TRACE_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start trace");
}

Trace_Process::~Trace_Process() {
    if (!ended_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait comes to an end, and it reaps the child.
        wait();
    }
    if (master_ >= 0) ::close(master_);
}

void Trace_Process::signal(int sig) const { ::kill(pid_, sig); }

void Trace_Process::type(const std::string& keys) const {
    if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0)
        throw std::runtime_error("cannot type");
}

// Waits up to timeout_ms for the first bytes, then takes only what is already there: drain(20) may
// wait 20 ms once, and polls with 0 after the first chunk.
void Trace_Process::drain(int timeout_ms) {
    if (master_ < 0) return;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;  // EIO once the terminal's last user is gone
        terminal_.append(buf, static_cast<size_t>(n));
        timeout_ms = 0;
    }
}

bool Trace_Process::running() {
    if (ended_) return false;
    drain(0);
    int wstatus = 0;
    pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
    if (r == 0) return true;
    // Ended: read what is left and the modes it left the terminal in.
    drain(0);
    if (master_ >= 0) {
        termios t{};
        if (tcgetattr(master_, &t) == 0) lflag_ = t.c_lflag;
    }
    ended_ = true;
    // If waitpid itself fails, r is -1; that counts as ended with status -1, so wait() cannot loop
    // for ever.
    status_ = r == pid_ && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return false;
}

int Trace_Process::wait() {
    while (running()) {
        if (master_ >= 0)
            drain(20);
        else
            ::usleep(2000);
    }
    return status_;
}

// Also usable during the run, when it gives what has reached the file so far.
std::string Trace_Process::out() const { return box_.read(".stdout"); }
std::string Trace_Process::err() const { return box_.read(".stderr"); }

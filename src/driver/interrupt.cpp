#include "driver/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "core/error.h"
#include "driver/run.h"

struct Interrupt_Watch::Impl {
    Interrupt_Flag& flag;
    sigset_t watched{};
    int wake = SIGTERM;  // sent to the watcher to end it
    sigset_t old_mask{};
    std::atomic<bool> stopping{false};
    bool terminal = false;
    termios terminal_settings{};
    std::thread watcher;

    explicit Impl(Interrupt_Flag& f) : flag(f) {}

    void watch() {
        for (;;) {
            int sig = 0;
            if (sigwait(&watched, &sig) != 0) continue;
            if (stopping.load()) return;
            int none = 0;
            if (flag.signal.compare_exchange_strong(none, sig)) continue;
            force_end(sig);
        }
    }

    // The run did not come to a line boundary after the first signal (a long
    // parse, the wait for a key): the second one ends the process for real.
    [[noreturn]] void force_end(int sig) {
        if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_settings);
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        _exit(128 + sig);  // not reached: the default action ends the process
    }
};

Interrupt_Watch::Interrupt_Watch(Interrupt_Flag& flag) : impl_(std::make_unique<Impl>(flag)) {
    Impl& w = *impl_;
    sigemptyset(&w.watched);
    // A signal the parent set to be ignored (a background job's SIGINT) stays ignored.
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        sigaddset(&w.watched, sig);
    }
    // The watcher is woken at the end by one of the signals it waits for.
    w.wake = sigismember(&w.watched, SIGTERM) ? SIGTERM : SIGINT;
    pthread_sigmask(SIG_BLOCK, &w.watched, &w.old_mask);
    if (!sigismember(&w.watched, w.wake)) return;  // both ignored: nothing to watch
    w.terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &w.terminal_settings) == 0;
    w.watcher = std::thread([&w] { w.watch(); });
}

Interrupt_Watch::~Interrupt_Watch() {
    Impl& w = *impl_;
    w.stopping.store(true);
    if (w.watcher.joinable()) {
        pthread_kill(w.watcher.native_handle(), w.wake);
        w.watcher.join();
    }
    pthread_sigmask(SIG_SETMASK, &w.old_mask, nullptr);
}

int interrupt_status(int signal) { return 128 + signal; }

void stop_if_interrupted(Run& run) {
    const int sig = run.interrupt.signal.load();
    if (sig == 0) return;
    discard_png_without_rows(run.output, run.options.output_file_name);
    close_all(run);
    throw Fatal_Error(sig == SIGTERM ? Fatal_Kind::TERMINATE : Fatal_Kind::INTERRUPT);
}

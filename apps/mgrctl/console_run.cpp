#include "console_run.h"

#include <pthread.h>
#include <unistd.h>

#include <ctime>

ConsoleRun::ConsoleRun()
    : ctx_{stop_.get_token(), progress_, printMemo, boxes_,
           [](const std::function<void()>& fn) { fn(); },
           [] {
               if (isatty(STDERR_FILENO)) std::cerr << '\a' << std::flush;
           }} {
    // Ctrl-C is taken by a watcher thread instead of killing the process, so
    // the worker ends its exchange and the table found so far is printed.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
    signalWatch_ = std::jthread([this, set](std::stop_token st) {
        const timespec tick{0, 100'000'000};
        while (!st.stop_requested()) {
            if (sigtimedwait(&set, nullptr, &tick) == SIGINT) stop_.request_stop();
        }
    });
}

ConsoleRun::~ConsoleRun() {
    signalWatch_.request_stop();
    signalWatch_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

#include "console_run.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

ConsoleRun::ConsoleRun()
    : ctx_{stop_.get_token(),
           progress_,
           printMemo,
           boxes_,
           [](const std::function<void()>& fn) { fn(); },
           [] {
               if (isatty(STDERR_FILENO)) std::cerr << '\a' << std::flush;
           }} {
    // Ctrl-C is taken by a watcher thread instead of killing the process, so
    // the worker ends its exchange and the table found so far is printed. The
    // watcher sleeps in one poll on a signalfd for SIGINT and an eventfd that
    // the destructor writes, so it ends as soon as the run is over.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigint_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    wake_.reset(eventfd(0, EFD_CLOEXEC));
    // Without them Ctrl-C keeps its default action and simply ends the program.
    if (!sigint_ || !wake_) return;
    // Threads started from here on inherit the mask, the watcher among them.
    masked_ = pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
    if (!masked_) return;
    try {
        signalWatch_ = std::thread([this] { watch(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        throw;
    }
}

void ConsoleRun::watch() {
    pollfd fds[2] = {{sigint_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(sigint_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
                info.ssi_signo == SIGINT)
                stop_.request_stop();
        }
    }
}

ConsoleRun::~ConsoleRun() {
    if (signalWatch_.joinable()) {
        eventfd_write(wake_.get(), 1);
        signalWatch_.join();
    }
    if (masked_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

#pragma once
// Runs a worker inline: its boxes and message-list lines go to stderr, its
// progress is drawn on stderr when that is a terminal, and Ctrl-C asks it to
// stop the way the progress window's Cancel does.

#include <csignal>
#include <iostream>
#include <stop_token>
#include <thread>

#include "console.h"
#include "net/unique_fd.h"
#include "shell/worker_context.h"

inline void printMemo(const std::string& line) {
    std::cerr << line << "\n";
}

class ConsoleRun {
  public:
    ConsoleRun();
    ~ConsoleRun();
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    WorkerContext& context() { return ctx_; }
    ConsoleMessageBoxes& boxes() { return boxes_; }

  private:
    void watch();

    std::stop_source stop_;
    ConsoleMessageBoxes boxes_;
    ConsoleProgress progress_;
    WorkerContext ctx_;
    sigset_t old_{};
    bool masked_ = false;
    UniqueFd sigint_;  // signalfd for SIGINT
    UniqueFd wake_;    // eventfd: the destructor's "stop watching"
    std::thread signalWatch_;
};

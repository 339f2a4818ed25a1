#pragma once
// What a worker receives from whoever runs it: the windows' WorkerRunner (a
// thread plus the modal progress form) or mgrctl (inline, progress on stderr).
// The worker never touches a window; every sink below is safe to call from the
// worker thread and is carried out on the GUI side.

#include <functional>
#include <stop_token>
#include <string>

#include "shell/message_boxes.h"
#include "shell/trace_log.h"

class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void message(const std::string& text) = 0;  // the progress form's text line
    virtual void step() = 0;                            // one step of the bar
    virtual void stepBy(int delta) = 0;
    virtual void position(int pos) = 0;
    virtual void close() = 0;  // the worker is done; close the form if still visible
};

class NullProgress : public ProgressSink {
  public:
    void message(const std::string&) override {}
    void step() override {}
    void stepBy(int) override {}
    void position(int) override {}
    void close() override {}
};

struct WorkerContext {
    std::stop_token stop;
    ProgressSink& progress;
    // A line for the main window's message list.
    std::function<void(const std::string&)> memo;
    MessageBoxes& boxes;
    // Runs fn on the GUI side and returns when it has run (a row handed to the
    // table must be in before the next reply is checked for duplicates).
    std::function<void(const std::function<void()>&)> onGui;
    // The short warning beep (1000 Hz, 100 ms) given when a stop is noticed.
    std::function<void()> beep;

    // The program's trace log; none: the worker traces nothing.
    TraceLog* traceLog = nullptr;

    bool stopRequested() const { return stop.stop_requested(); }
    template <class... Args>
    void trace(const char* format, Args... args) const {
        if (traceLog) traceLog->trace(format, args...);
    }
};

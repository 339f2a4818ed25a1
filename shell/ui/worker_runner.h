#pragma once
// Runs a worker body on its own thread while its progress window is shown
// modally. The worker's sinks are carried out on the GUI thread (the blocking
// ones wait there); Cancel, or closing the window, asks the worker to stop; the
// thread is always joined before run() returns, so nothing the body uses can
// go away under it. An exception from the body adds "<worker> Exception" to
// the message list and is shown in the standard exception dialog.

#include <functional>
#include <string>
#include <type_traits>

#include "shell/ui/progress_window.h"
#include "shell/worker_context.h"

// How a worker ended: its typed result (value-initialised when it threw or
// was cancelled before it returned), whether the window was closed before the
// worker ended, whether it threw.
template <class Result>
struct WorkerOutcome {
    Result result{};
    bool cancelled = false;
    bool threw = false;
};

class WorkerRunner {
  public:
    using Memo = std::function<void(const std::string&)>;

    // `memo` is called on the GUI thread; `trace` is the program's trace log,
    // handed to the worker.
    template <class Body>
    static auto run(ProgressWindow& form, const std::string& workerName, Body&& body,
                    const Memo& memo = {}, TraceLog* trace = nullptr) {
        using Result = std::invoke_result_t<Body&, WorkerContext&>;
        WorkerOutcome<Result> outcome;
        // The result is written on the worker thread, which has been joined
        // when runErased returns.
        const Ending ending = runErased(
            form, workerName, [&](WorkerContext& ctx) { outcome.result = body(ctx); }, memo, trace);
        outcome.cancelled = ending.cancelled;
        outcome.threw = ending.threw;
        return outcome;
    }

  private:
    struct Ending {
        bool cancelled = false;
        bool threw = false;
    };
    static Ending runErased(ProgressWindow& form, const std::string& workerName,
                            const std::function<void(WorkerContext&)>& body, const Memo& memo,
                            TraceLog* trace);
};

#pragma once
// Runs a worker body on its own thread while its progress window is shown
// modally. The worker's sinks are carried out on the GUI thread (the blocking
// ones wait there); Cancel, or closing the window, asks the worker to stop; the
// thread is always joined before run() returns, so nothing the body uses can
// go away under it. An exception from the body adds "<worker> Exception" to
// the message list and is shown in the standard exception dialog.

#include <functional>
#include <string>

#include "shell/ui/progress_form.h"
#include "shell/worker_context.h"

class WorkerRunner {
public:
    using Body = std::function<int(WorkerContext&)>;
    using Memo = std::function<void(const std::string&)>;

    struct Outcome {
        int result = 0;          // what the body returned (-1 after an exception)
        bool cancelled = false;  // the window was closed before the worker ended
        bool threw = false;
    };

    // `memo` is called on the GUI thread.
    static Outcome run(ProgressForm& form, const std::string& workerName, const Body& body,
                       const Memo& memo = {});
};

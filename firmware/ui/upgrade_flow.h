#pragma once
// The main window's "Upgrade" after its dialog: the upgrade worker under the
// program's upgrade progress window, then one box that tells how it went.

#include "firmware/firmware_upgrader.h"
#include "shell/ui/progress_window.h"
#include "shell/ui/worker_runner.h"

// Success asks whether to search again ("Finished", Yes/No); every failure,
// "user canceled" included, is an error box. True when the user answered Yes.
bool reportUpgradeResult(FirmwareUpgradeResult result);

// Runs `upgrader` under `progress` (already prepared and placed) and reports
// its result. A worker that threw has been reported by the runner and gets no
// second box. True when the user asked for a broadcast search.
bool runFirmwareUpgrade(ProgressWindow& progress, FirmwareUpgrader& upgrader,
                        const WorkerRunner::Memo& memo, TraceLog* trace);

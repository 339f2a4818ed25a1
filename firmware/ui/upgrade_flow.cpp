#include "firmware/ui/upgrade_flow.h"

#include "shell/message_boxes.h"

bool reportUpgradeResult(FirmwareUpgradeResult result) {
    const std::string_view text = resultMessage(result);
    if (result == FirmwareUpgradeResult::Ok)
        return messageBoxes().show(kUpgradeDoneCaption, text, BoxIcon::Information,
                                   BoxButtons::YesNo) == BoxAnswer::Yes;
    messageBoxes().error(text);
    return false;
}

bool runFirmwareUpgrade(ProgressWindow& progress, FirmwareUpgrader& upgrader,
                        const WorkerRunner::Memo& memo, TraceLog* trace) {
    const auto outcome = WorkerRunner::run(
        progress, "upgradeFwThread", [&upgrader](WorkerContext& ctx) { return upgrader.run(ctx); },
        memo, trace);
    if (outcome.threw) return false;
    // Cancel stops the worker, which ends with its own result ("user
    // canceled"): the thread has been joined, so the result is the one it gave.
    return reportUpgradeResult(outcome.result);
}

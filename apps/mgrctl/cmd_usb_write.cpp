// mgrctl usb write: the settings window's save of a USB printer, headless.
// The printer's record is read, the --set changes go through the window's
// rules and checks, and the save runs the window's one-second ticks with the
// validation and the link check on their ticks.
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "console_run.h"
#include "net/stop_wait.h"
#include "settings_window_cli.h"
#include "usb/settings_form.h"
#include "usb/settings_record.h"
#include "usb/settings_save.h"

namespace {

// The save's one-second tick, stretched by --time-scale below.
constexpr std::chrono::milliseconds kTick{1000};

// Maps each empty field to the name used with --set, so the user can tell which setting to give. A
// value outside the enum gives an empty name.
std::string_view fieldName(SaveField f) {
    switch (f) {
        case SaveField::DeviceName:
            return "DeviceName";
        case SaveField::Ssid:
            return "SSID";
        case SaveField::EnterpriseUser:
            return "WPA2ENP";
        case SaveField::WepKey:
            return "Key";
        case SaveField::WpaPsk:
            return "WPAPSK";
    }
    return {};
}

// Prints nothing in JSON mode, and nothing for an ended step. The final message is printed once,
// after the loop.
void show(const SaveStep& s, bool json) {
    if (json || !s.message || s.ended) return;
    std::cerr << *s.message << "\n";
}

}  // namespace

int runUsbWrite(const UsbOptions& o) {
    std::vector<std::string> sets = o.sets;
    if (!takeKeysFromStdin(sets, {"Key", "WPAPSK"}, o.keyStdin)) return kExitUsage;

    const UsbChannelOptions options = usbCommandChannel(o, Deliverable::mgr);
    // The record is read before the form opens. When no printer is present, only
    // kReadUsbConfigError is printed.
    const UsbSettingsRead read = readSettingsOverUsb(options);
    if (!read.ok()) {
        if (!read.openMessage.empty() && !read.printerAbsent())
            std::cerr << read.openMessage << "\n";
        std::cerr << kReadUsbConfigError << "\n";
        return kExitFailed;
    }
    SettingsShared shared;
    SettingsFormState state =
        openSettingsForm(settingsFormProfile(Deliverable::mgr), SettingsMode::Usb, o.model);
    SettingsReadOutcome outcome = applyRecord(beginRead(std::move(state)), read.record, shared);
    if (!outcome.ok) {
        // Prefers the error box text; state.message is used when the box text is empty.
        std::cerr << (outcome.errorBox.empty() ? outcome.state.message : outcome.errorBox) << "\n";
        return kExitFailed;
    }
    state = std::move(outcome.state);

    std::string error;
    if (!applySettingsSets(state, sets, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    const EmptyFieldCheck empty = checkEmptyFields(state);
    if (!empty.ok()) {
        std::cerr << kEmptyFields << " (";
        // Lists the empty fields in order, for example "(SSID, WPAPSK)".
        for (std::size_t i = 0; i < empty.empty.size(); ++i)
            std::cerr << (i ? ", " : "") << fieldName(empty.empty[i]);
        std::cerr << ")\n";
        return kExitUsage;
    }
    const ModuleRecord record = recordFromSettingsForm(state, shared);
    // The layout the form settled on is the one the validation request below checks the record
    // against.
    const RecordLayout& layout = layoutFor(Deliverable::mgr, state.layout);

    ConsoleRun run;
    const std::stop_token stop = run.context().stop;
    // Started before the printer is opened, so an open or write failure is reported through the
    // ticks like any other save outcome.
    SettingsSave save(SavePath::Usb, shared.writeOnlyPrtSetting);
    save.start();
    UsbPrinterChannel channel(options);
    const UsbOpenResult opened = channel.openPrinter();
    if (opened != UsbOpenResult::Opened) {
        reportUsbOpenFailure(channel, opened);
        std::cerr << kSaveUsbConfigError << "\n";
        // Does not return here: the save records the failure, and the ticks below produce its
        // message and result.
        save.usbOpenFailed();
    } else {
        const UsbWriteResult written = channel.writeRecord(record);
        // Closed right after the write. The validation and link-check requests later in the ticks
        // use this same channel.
        channel.closePrinter();
        if (written == UsbWriteResult::Ok)
            save.usbWritten();
        else
            save.usbWriteFailed();
    }

    const auto tick = std::chrono::milliseconds(
        static_cast<long>(static_cast<double>(kTick.count()) * o.timeScale));
    SaveStep step;
    // Waits first, so the first tick comes one tick after the write. Ctrl-C during a wait exits
    // with kExitCancelled.
    do {
        stoppableWait(stop, tick);
        if (stop.stop_requested()) return kExitCancelled;
        step = save.onTick(false);
        show(step, o.json);
        // One tick can ask for validation or for the link check. Each answer goes back to the save
        // until a step asks for nothing. Any request other than Validate is taken as the link
        // check.
        while (step.request != SaveRequest::None) {
            if (step.progressText && !o.json) std::cerr << *step.progressText << "\n";
            step = step.request == SaveRequest::Validate
                       ? save.validationDone(channel.validateRecord(record, layout))
                       : save.linkCheckDone(channel.checkConnection());
            show(step, o.json);
        }
    } while (!step.ended);
    channel.closePrinter();

    // Uses the last step's message if present, else the save result's text. The exit code is 0
    // only for WriteResult::Ok.
    const std::string message =
        step.message.value_or(std::string(writeResultMessage(save.result())));
    if (o.json) {
        nlohmann::ordered_json out;
        out["message"] = message;
        out["writeResult"] = resultNumber(save.result());
        std::cout << out.dump(2) << "\n";
    } else {
        std::cout << message << "\n";
    }
    return save.result() == WriteResult::Ok ? 0 : kExitFailed;
}

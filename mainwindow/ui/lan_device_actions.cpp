/*
 * Carries out the main window's open, reboot and upgrade requests for a LAN device row. Each reads
 * the row's IP, MAC and password flag, asks for a login password when the module is protected, and
 * runs a worker under a progress window whose cancel ends the action silently. A successful read
 * opens a configuration window and records the MAC as open until that window reports its close.
 */
#include "mainwindow/ui/lan_device_actions.h"

#include "firmware/firmware_upgrader.h"
#include "firmware/ui/upgrade_dialog.h"
#include "firmware/ui/upgrade_flow.h"
#include "lan/lan_rebooter.h"
#include "lan/lan_settings_reader.h"
#include "lan/ui/lan_config_window.h"
#include "lan/ui/password_dialog.h"
#include "lan/ui/worker_progress_window.h"
#include "mainwindow/ui/main_window.h"
#include "shell/message_boxes.h"
#include "shell/ui/worker_runner.h"

// Parented to the main window, which owns its lifetime; the progress windows and password dialog
// are borrowed.
LanDeviceActions::LanDeviceActions(MainWindow& mainWindow, SettingsProgressWindow& settingsProgress,
                                   PasswordDialog& passwordDialog,
                                   UpgradeProgressWindow& upgradeProgress)
    : QObject(&mainWindow),
      main_(mainWindow),
      settingsProgress_(settingsProgress),
      passwordDialog_(passwordDialog),
      upgradeProgress_(upgradeProgress) {
    connect(&mainWindow, &MainWindow::openDeviceRequested, this, &LanDeviceActions::openDevice);
    connect(&mainWindow, &MainWindow::rebootRequested, this, &LanDeviceActions::reboot);
    connect(&mainWindow, &MainWindow::upgradeRequested, this, &LanDeviceActions::upgrade);
}

LanDeviceActions::Target LanDeviceActions::target(int row) const {
    const DeviceTable& t = main_.deviceTable();
    // Only the exact text "Yes" in the Password column marks the module as protected.
    return {t.cell(row, t.columnOf(ColumnField::SourceIP)),
            t.cell(row, t.columnOf(ColumnField::MacAddress)),
            t.cell(row, t.columnOf(ColumnField::Password)) == "Yes"};
}

std::optional<std::string> LanDeviceActions::loginPassword(const Target& t) {
    // An empty password for unprotected modules; callers stop when no value comes back.
    if (!t.protectedByPassword) return std::string();
    main_.centreOverThis(passwordDialog_);
    return askLoginPassword(passwordDialog_);
}

template <class Worker>
std::optional<typename LanDeviceActions::ResultOf<Worker>> LanDeviceActions::runWorker(
    WorkerProgressWindow& form, const std::string& name, Worker& worker) {
    // Resets message and bar before each run, since the windows are reused.
    form.prepare();
    main_.centreOverThis(form);
    const auto outcome = WorkerRunner::run(
        form, name, [&worker](WorkerContext& ctx) { return worker.run(ctx); },
        [this](const std::string& line) { main_.appendMessage(QString::fromStdString(line)); },
        main_.context().trace);
    // Cancelled runs return no value, so callers end without a message.
    if (outcome.cancelled) return std::nullopt;
    // A worker that threw has been reported; its status then reads Ok.
    return outcome.threw ? ResultOf<Worker>::Ok : outcome.result;
}

DeviceJob LanDeviceActions::job(const Target& t, const std::string& password) const {
    const Switches& sw = main_.context().switches;
    DeviceJob job{"", t.ip, t.mac, password, ""};
    // The integer switches become flags: any non-zero value enables them.
    job.laEnabled = sw.laEnabled != 0;
    job.debug = sw.debugFlag != 0;
    return job;
}

void LanDeviceActions::openDevice(int row) {
    const Target t = target(row);
    // Rows without an IP or MAC are ignored.
    if (t.ip.empty() || t.mac.empty()) return;
    if (main_.isOpen(t.mac)) {
        messageBoxes().error(kMsgAlreadySelected);
        return;
    }
    const auto password = loginPassword(t);
    if (!password) return;

    LanReading reading;
    // The login password is put into the record before reading, so the window starts with the
    // password that worked.
    reading.settings.set(LanField::password, *password);
    const ProgramContext& program = main_.context();
    LanSettingsReader reader(main_.hostIp(), main_.routes(), job(t, *password), reading,
                             program.site.loginKey, timing_);
    // After an exception the reading counts as done and the window opens on
    // whatever the record holds.
    const auto result = runWorker(settingsProgress_, "TCPcmdgetThread", reader);
    if (!result) return;
    if (*result != LanReadResult::Ok) {
        // Results whose message text is empty end the action without a box.
        if (const std::string_view message = resultMessage(*result); !message.empty())
            messageBoxes().error(message);
        return;
    }
    // Marked before the window exists, so a second request for this MAC gets "already selected";
    // the window's close callback unmarks it.
    main_.markOpen(t.mac);
    // The window receives host IP, routes, timing and callbacks for messages, unmarking and a
    // fresh search.
    LanWindowHost host{&main_.hostIp(),
                       &main_.routes(),
                       program.site.loginKey,
                       timing_,
                       &settingsProgress_,
                       [this](const QString& line) { main_.appendMessage(line); },
                       [this](const std::string& mac) { main_.markClosed(mac); },
                       [this] { main_.startSearch(true, {}); },
                       main_.windowTitle(),
                       program.switches,
                       program.trace};
    // A window of its own, deleted when it closes or at the latest with the main window.
    auto* window = new LanConfigWindow(std::move(host), reading, &main_);
    // The flag makes the child a top-level window while the main window stays its owner.
    window->setWindowFlag(Qt::Window);
    window->show();
}

void LanDeviceActions::reboot(int row) {
    const Target t = target(row);
    const auto password = loginPassword(t);
    if (!password) return;
    // Asked after the password, so declining either ends the reboot before any network work.
    if (!messageBoxes().confirm(kRebootConfirm)) return;

    LanRebooter worker(main_.hostIp(), main_.routes(), job(t, *password),
                       main_.context().site.loginKey, timing_);
    const auto result = runWorker(upgradeProgress_, "rebootThread", worker);
    if (!result) return;
    if (*result == LanRebootResult::Ok) {
        if (messageBoxes().show(kCaptionFinished, kRebootDone, BoxIcon::Information,
                                BoxButtons::YesNo) == BoxAnswer::Yes)
            main_.startSearch(true, {});
        return;
    }
    // Failures without message text end silently.
    if (const std::string_view message = resultMessage(*result); !message.empty())
        messageBoxes().error(message);
}

void LanDeviceActions::upgrade(int row) {
    const Target t = target(row);
    const ProgramContext& program = main_.context();
    // A protected module's dialog asks for its password, starting empty.
    UpgradeDialog dialog(
        upgradeDialogSetup(program.program, program.switches, t.protectedByPassword), &main_);
    main_.centreOverThis(dialog);
    if (dialog.exec() != QDialog::Accepted) return;

    DeviceJob upgradeJob = job(t, dialog.password());
    // Port and file come from the dialog; the rest of the job matches the other actions.
    upgradeJob.comPort = dialog.portName();
    upgradeJob.filePath = dialog.filePath();
    FirmwareUpgrader worker(main_.hostIp(), main_.routes(), std::move(upgradeJob),
                            program.site.loginKey, upgradeProfile(program.program), firmwareTiming_,
                            timing_);
    // Prepared here because runFirmwareUpgrade is not run through runWorker.
    upgradeProgress_.prepare();
    main_.centreOverThis(upgradeProgress_);
    const bool searchAgain = runFirmwareUpgrade(
        upgradeProgress_, worker,
        [this](const std::string& line) { main_.appendMessage(QString::fromStdString(line)); },
        program.trace);
    // runFirmwareUpgrade's result decides whether the list is searched again.
    if (searchAgain) main_.startSearch(true, {});
}

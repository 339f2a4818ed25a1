/*
 * Carries out the main window's open and upgrade requests for a row of its device table. Opening
 * reads the row's IP and MAC texts and refuses a module already marked open. It then builds the
 * settings from the row's record and shows a separate configuration window, which reports its
 * messages and its closing back to the main window. Upgrading runs the upgrade dialog modally,
 * then a firmware upgrader through the shared upgrade progress window, and may start a new search
 * afterwards.
 */
#include "mainwindow/ui/wifi_device_actions.h"

#include "firmware/firmware_upgrader.h"
#include "firmware/ui/upgrade_dialog.h"
#include "firmware/ui/upgrade_flow.h"
#include "lan/ui/worker_progress_window.h"
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/main_window.h"
#include "shell/message_boxes.h"
#include "wifi/ui/wifi_config_window.h"
#include "wifi/wifi_record.h"

namespace {
// The row texts the opening takes, as long as the program keeps them.
constexpr std::size_t kIpTextMax = 20;
// Longer cells are cut, not refused: substr keeps only their first characters, up to these limits.
constexpr std::size_t kMacTextMax = 17;
}  // namespace

WifiDeviceActions::WifiDeviceActions(MainWindow& mainWindow, UpgradeProgressWindow& upgradeProgress)
    : QObject(&mainWindow), main_(mainWindow), upgradeProgress_(upgradeProgress) {
    connect(&mainWindow, &MainWindow::openDeviceRequested, this, &WifiDeviceActions::openDevice);
    connect(&mainWindow, &MainWindow::upgradeRequested, this, &WifiDeviceActions::upgrade);
}

void WifiDeviceActions::openDevice(int row) {
    const DeviceTable& table = main_.deviceTable();
    const std::string ip =
        table.cell(row, table.columnOf(ColumnField::IPAddress)).substr(0, kIpTextMax);
    const std::string mac =
        table.cell(row, table.columnOf(ColumnField::MacAddress)).substr(0, kMacTextMax);
    if (ip.empty() || mac.empty()) return;
    // The MAC is the key of the open set: the check comes before markOpen, and the window's close
    // callback hands the same MAC to markClosed, so a second request for this module is refused
    // until that window is gone.
    if (main_.isOpen(mac)) {
        messageBoxes().error(kMsgAlreadySelected);
        return;
    }
    const ProgramContext& program = main_.context();
    WifiModuleSettings settings = settingsFromRecord(
        program.program, table.record(row), table.protocolVersion(row), table.versionLevel(row));
    main_.markOpen(mac);

    WifiWindowHost host{program.program,
                        ip,
                        mac,
                        timing_,
                        program.switches,
                        [this](const QString& line) { main_.appendMessage(line); },
                        [this](const std::string& m) { main_.markClosed(m); }};
    // A window of its own, deleted when it closes or at the latest with the main window.
    auto* window = new WifiConfigWindow(std::move(host), std::move(settings), &main_);
    window->setWindowFlag(Qt::Window);
    window->setWindowTitle(main_.windowTitle() + QString::fromLatin1(kCaptionSuffixConfig.data(),
                                                                     kCaptionSuffixConfig.size()));
    window->show();
}

void WifiDeviceActions::upgrade(int row) {
    const DeviceTable& table = main_.deviceTable();
    const ProgramContext& program = main_.context();
    UpgradeDialog dialog(upgradeDialogSetup(program.program, program.switches, false), &main_);
    main_.centreOverThis(dialog);
    // Anything but Accept ends the upgrade before any worker is built.
    if (dialog.exec() != QDialog::Accepted) return;

    // The job takes the port and file the dialog chose and the row's IP and MAC, cut as for
    // opening; the fourth field is left empty.
    DeviceJob job{dialog.portName(),
                  table.cell(row, table.columnOf(ColumnField::IPAddress)).substr(0, kIpTextMax),
                  table.cell(row, table.columnOf(ColumnField::MacAddress)).substr(0, kMacTextMax),
                  "", dialog.filePath()};
    job.laEnabled = program.switches.laEnabled != 0;
    job.debug = program.switches.debugFlag != 0;
    FirmwareUpgrader worker(main_.hostIp(), main_.routes(), std::move(job), program.site.loginKey,
                            upgradeProfile(program.program), firmwareTiming_, lanTiming_);
    upgradeProgress_.prepare();
    main_.centreOverThis(upgradeProgress_);
    const bool searchAgain = runFirmwareUpgrade(
        upgradeProgress_, worker,
        [this](const std::string& line) { main_.appendMessage(QString::fromStdString(line)); },
        program.trace);
    if (searchAgain) main_.startSearch(true, {});
}

#pragma once
// QXLanMgr's actions on a listed LAN module: opening it (password prompt,
// settings read under the TCP progress window, then its configuration window),
// and upgrading its firmware and rebooting it from the function tree.

#include <QObject>
#include <optional>
#include <string>
#include <utility>

#include "firmware/firmware_timing.h"
#include "lan/command_channel.h"
#include "shell/ui/worker_runner.h"

class MainWindow;
class SettingsProgressWindow;
class UpgradeProgressWindow;
class PasswordDialog;
class WorkerProgressWindow;

class LanDeviceActions : public QObject {
    Q_OBJECT
  public:
    LanDeviceActions(MainWindow& mainWindow, SettingsProgressWindow& settingsProgress,
                     PasswordDialog& passwordDialog, UpgradeProgressWindow& upgradeProgress);

    void openDevice(int row);
    void reboot(int row);
    void upgrade(int row);

    // Scaled waits for tests.
    void setTiming(const LanTiming& timing) { timing_ = timing; }
    void setFirmwareTiming(const FirmwareTiming& timing) { firmwareTiming_ = timing; }

  private:
    struct Target {
        std::string ip, mac;
        bool protectedByPassword = false;
    };
    Target target(int row) const;
    // The login password: empty for a module without one; nullopt when the
    // user gave none.
    std::optional<std::string> loginPassword(const Target& t);
    template <class Worker>
    using ResultOf = decltype(std::declval<Worker&>().run(std::declval<WorkerContext&>()));
    // Runs a worker under its progress window, opened over the main window:
    // its result, or nullopt when it was cancelled.
    template <class Worker>
    std::optional<ResultOf<Worker>> runWorker(WorkerProgressWindow& form, const std::string& name,
                                              Worker& worker);
    // The job for the module: address, MAC, password and the program's switches.
    DeviceJob job(const Target& t, const std::string& password) const;

    MainWindow& main_;
    SettingsProgressWindow& settingsProgress_;
    PasswordDialog& passwordDialog_;
    UpgradeProgressWindow& upgradeProgress_;
    LanTiming timing_;
    FirmwareTiming firmwareTiming_;
};

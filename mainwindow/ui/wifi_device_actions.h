#pragma once
// KT41WMgr's and QX41WMgr's actions on a listed Wi-Fi module. Opening it:
// its settings come from the row's raw record, no device is asked, and each
// module gets a configuration window of its own. Upgrading its firmware: the
// upgrade dialog (never with a password) and the upgrade worker.

#include <QObject>
#include <string>

#include "firmware/firmware_timing.h"
#include "lan/command_channel.h"
#include "wifi/wifi_timing.h"

class MainWindow;
class UpgradeProgressWindow;

class WifiDeviceActions : public QObject {
    Q_OBJECT
  public:
    WifiDeviceActions(MainWindow& mainWindow, UpgradeProgressWindow& upgradeProgress);

    // Refuses a row without an IP or MAC text (nothing happens) and a module
    // whose window is open ("already selected").
    void openDevice(int row);
    void upgrade(int row);

    // Scaled waits for tests; handed to every window opened afterwards.
    void setTiming(const WifiTiming& timing) { timing_ = timing; }
    void setUpgradeTiming(const FirmwareTiming& firmware, const LanTiming& lan) {
        firmwareTiming_ = firmware;
        lanTiming_ = lan;
    }

  private:
    MainWindow& main_;
    UpgradeProgressWindow& upgradeProgress_;
    WifiTiming timing_;
    FirmwareTiming firmwareTiming_;
    LanTiming lanTiming_;
};

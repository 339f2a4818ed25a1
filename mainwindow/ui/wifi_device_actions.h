#pragma once
// KT41WMgr's and QX41WMgr's opening of a listed Wi-Fi module: its settings
// come from the row's raw record, no device is asked, and each module gets a
// configuration window of its own.

#include <QObject>
#include <string>

#include "wifi/wifi_timing.h"

class MainWindow;

class WifiDeviceActions : public QObject {
    Q_OBJECT
  public:
    explicit WifiDeviceActions(MainWindow& mainWindow);

    // Refuses a row without an IP or MAC text (nothing happens) and a module
    // whose window is open ("already selected").
    void openDevice(int row);

    // Scaled waits for tests; handed to every window opened afterwards.
    void setTiming(const WifiTiming& timing) { timing_ = timing; }

  private:
    MainWindow& main_;
    WifiTiming timing_;
};

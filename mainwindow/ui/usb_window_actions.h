#pragma once
// KT41WMgr's and QX41WMgr's "ChangeSettingByUSB": every press opens a new USB
// settings window on the printer attached by USB, captioned with the main
// window's caption followed by "(by USB Printer Class)".

#include <QObject>
#include <memory>
#include <optional>

#include "usb/settings_form.h"
#include "usb/usb_printer_channel.h"

class MainWindow;
class ManagerUsbWindow;

class UsbWindowActions : public QObject {
    Q_OBJECT
  public:
    explicit UsbWindowActions(MainWindow& mainWindow);

    // Non-modal, deleted when it closes or at the latest with the main window.
    ManagerUsbWindow* openUsbWindow();

    // The channel the windows read through: by default the site's USB IDs,
    // the tree PRINTERMGR_SYSFS / PRINTERMGR_DEV name and the debug flag as
    // debugmode.dat says at each opening. Tests hand in their own.
    void setChannelOptions(UsbChannelOptions options) { fixedOptions_ = std::move(options); }

  private:
    UsbChannelOptions channelOptions() const;

    MainWindow& main_;
    std::optional<UsbChannelOptions> fixedOptions_;
    // What every settings window of the process shares; each window keeps it
    // alive for as long as it may read.
    std::shared_ptr<SettingsShared> shared_ = std::make_shared<SettingsShared>();
};

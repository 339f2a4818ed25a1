#pragma once
// mgr's openings of its settings window: a double-click on a device (or
// "Change Settings") opens a window of its own on the record the device's
// row holds, and "Change Settings By USB" shows the one USB window of the run.
// Owns what those windows share for the whole process.

#include <QObject>
#include <QPointer>

#include "usb/settings_form.h"
#include "usb/ui/settings_window.h"
#include "usb/usb_printer_channel.h"

class MainWindow;

class MgrSettingsActions : public QObject {
    Q_OBJECT
  public:
    // The USB window talks to the printers the program's site settings name,
    // in the tree the environment points at.
    explicit MgrSettingsActions(MainWindow& mainWindow);

    // A new network-mode window on the row's record; several may be open.
    void openDevice(int row);
    // Creates the USB window at the first call, then at every call says so in
    // the message list, beeps and shows it (a hidden window reads again).
    void openUsbSettings();

    SettingsShared& shared() { return shared_; }
    SettingsWindow* usbWindow() const { return usbWindow_; }

    // A fake tree and scaled pauses for tests; used by the USB window created
    // afterwards (its model comes from the main window then).
    void setUsbOptions(UsbChannelOptions options) { usbOptions_ = std::move(options); }
    // Scaled save waits for tests, for the windows opened afterwards.
    void setSaveTiming(SettingsSaveTiming timing) { saveTiming_ = timing; }

  private:
    // The main window offers a new search once a window that saved closes.
    void watch(SettingsWindow* window);
    // The main window's route helpers, message list and trace log for the saves.
    void withSaveHelpers(SettingsWindowSetup& setup);

    MainWindow& main_;
    SettingsShared shared_;
    UsbChannelOptions usbOptions_;
    SettingsSaveTiming saveTiming_;
    QPointer<SettingsWindow> usbWindow_;
};

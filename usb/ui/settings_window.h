#pragma once
// mgr's settings window of one printer's network interface: a device found on
// the network (network mode: one window per device, filled from the record
// its discovery reply carried) or the printer attached by USB (USB mode: one
// window for the run, which reads the printer at every showing). What the
// controls show and how the lists tie together are the Qt-free rules of
// usb/settings_form.h; the window moves values between its controls and a
// SettingsFormState, runs the USB read off the GUI thread and shows the boxes
// the rules ask for.

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "discovery/module_record.h"
#include "usb/settings_form.h"
#include "usb/usb_printer_channel.h"

namespace Ui {
class SettingsWindow;
}
class QComboBox;
class QLineEdit;

// What the opener hands over before the window is shown.
struct SettingsWindowSetup {
    SettingsMode mode = SettingsMode::Network;
    // Network mode: the device row's record, its "Source IP" text (the address
    // its discovery reply came from, where a save goes), and whether
    // the device answered in the framed protocol (the row's ProtocolVersion
    // is not 0), which decides how a save writes to it.
    ModuleRecord record{};
    std::string sourceIp;
    bool framedProtocol = false;
    // 1: the launcher chose the printer's LAN interface, 0: its Wi-Fi one.
    int crossNetMode = 0;
    std::string selectedModel;  // the launcher's model, up to 16 characters
    // The main window's caption; the USB window adds "(by USB Printer Class)".
    QString mainCaption;
    // USB mode: which printer and how to talk to it.
    UsbChannelOptions usb;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    // `shared` (the process-wide VersionLevel and WriteOnlyPrtSetting)
    // outlives the window. A network-mode window deletes itself when closed;
    // the USB window is only hidden, to be shown again.
    SettingsWindow(SettingsWindowSetup setup, SettingsShared& shared, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsMode mode() const { return setup_.mode; }
    const SettingsWindowSetup& setup() const { return setup_; }
    // The state the controls were last filled from.
    const SettingsFormState& formState() const { return state_; }
    // Whether a USB read is running on its worker.
    bool reading() const { return reading_; }

    // Set by the save when it ended well; read by the opener when the window
    // closes (it then offers a new search), and cleared after that.
    bool saveSucceeded() const { return saveSucceeded_; }
    void setSaveSucceeded(bool succeeded) { saveSucceeded_ = succeeded; }

    // READ SETTING: the handed-over record in network mode; in USB mode the
    // printer is read on a worker, the buttons disabled until it ends.
    void readSettings();

  signals:
    // "WRITE SETTING" was pressed, or FACTORY DEFAULT filled the defaults:
    // the save starts from formState().
    void saveRequested();
    // The window was closed (a network-mode window is deleted after this).
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showState();
    void readControls();
    void finishRead(SettingsReadOutcome outcome);
    void factoryDefault();
    // The user changed a list: its rule (and the rules after it) on the
    // current values.
    template <class Rule>
    void listChanged(Rule rule);
    // The SSID list got the focus: where the access-point scan fills it.
    void scanNetworksForSsidList();
    void centreOnScreen();

    SettingsWindowSetup setup_;
    SettingsShared& shared_;
    std::unique_ptr<Ui::SettingsWindow> ui_;
    SettingsFormState state_;
    bool reading_ = false;
    bool saveSucceeded_ = false;
    bool placed_ = false;
};

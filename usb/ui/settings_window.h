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
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "discovery/module_record.h"
#include "printer/printer_timing.h"
#include "usb/cross_subnet_reach.h"
#include "usb/settings_form.h"
#include "usb/settings_save.h"
#include "usb/usb_printer_channel.h"
#include "wifi/wifi_endpoint.h"
#include "wifi/wifi_timing.h"

namespace Ui {
class SettingsWindow;
}
class QComboBox;
class QLineEdit;
class QSocketNotifier;
class StandardProgressWindow;

// The waits of a save; tests scale them down.
struct SettingsSaveTiming {
    std::chrono::milliseconds tick{1000};               // the save's one-second tick
    std::chrono::milliseconds progressCloseTick{1000};  // ten of them close the progress window
    CrossSubnetTiming crossSubnet;
    WifiTiming wifi;  // the pause inside a legacy write

    SettingsSaveTiming scaled(double factor) const;
};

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
    // The cross-subnet save plants its ARP entry and host route through the
    // main window's helpers; without them it tries the printer directly.
    NetRoutes* routes = nullptr;
    // The main window's message list and the program's trace log.
    std::function<void(const std::string&)> memo;
    std::function<void(const std::string&)> trace;
    SettingsSaveTiming saveTiming;
    // The pauses of "SWITCH ETHERNET".
    PrinterTiming printerTiming{};
    // How long the SSID list's access-point scan waits for NetworkManager.
    WifiScanTiming scanTiming{};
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
    // The SSID list's access-point scan runs.
    bool scanning() const { return scanning_; }
    // Whether "SWITCH ETHERNET" is talking to the printer.
    bool switchingToEthernet() const { return switchingToEthernet_; }
    // Whether a save runs (from the confirmation to its final message).
    bool saving() const { return save_ && save_->running(); }
    StandardProgressWindow& progressWindow() const { return *progress_; }

    // Set by the save when it ended well; read by the opener when the window
    // closes (it then offers a new search), and cleared after that.
    bool saveSucceeded() const { return saveSucceeded_; }
    void setSaveSucceeded(bool succeeded) { saveSucceeded_ = succeeded; }

    // READ SETTING: the handed-over record in network mode; in USB mode the
    // printer is read on a worker, the buttons disabled until it ends.
    void readSettings();

  signals:
    // A save ended (its final message is in the message line).
    void saveEnded();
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
    // "SWITCH ETHERNET": SW1 rewritten on the printer lane, buttons off meanwhile.
    void switchToEthernetInterface();

    // The save: "WRITE SETTING", and the end of FACTORY DEFAULT.
    void startSave();
    // Colours the empty fields and brings their page to the front; false when
    // one is empty.
    bool requiredFieldsFilled();
    void writeOverUsb(const ModuleRecord& record);
    void reachAcrossSubnets(const ModuleRecord& record);
    void sendOverNetwork(const ModuleRecord& record);
    void saveTick();
    void repliesArrived();
    void runCheck(SaveRequest request);
    void applySaveStep(const SaveStep& step);
    void progressClosed();
    // The user changed a list: its rule (and the rules after it) on the
    // current values.
    template <class Rule>
    void listChanged(Rule rule);
    // The SSID list got the focus: the access-point scan runs off the GUI
    // thread and, when it finds networks, replaces the list with their names.
    void scanNetworksForSsidList();
    // A list entry was chosen: that network's security into the lists.
    void chooseSsidEntry(int index);
    void centreOnScreen();

    SettingsWindowSetup setup_;
    SettingsShared& shared_;
    std::unique_ptr<Ui::SettingsWindow> ui_;
    SettingsFormState state_;
    bool reading_ = false;
    bool saveSucceeded_ = false;
    bool placed_ = false;

    std::unique_ptr<SettingsSave> save_;
    ModuleRecord savedRecord_{};  // what the validation compares with
    QTimer saveTimer_;
    StandardProgressWindow* progress_;  // owned by this window (Qt parent)
    WifiEndpoint endpoint_;
    QSocketNotifier* incoming_ = nullptr;
    // Shared with the worker that plants the entries: a window closed
    // meanwhile leaves the clean-up to the worker's end.
    std::shared_ptr<CrossSubnetReach> reach_;
    std::stop_source stopReach_;
    bool sending_ = false;  // the record is on its way: ticks wait
    bool buttonsLocked_ = false;
    bool readLocked_ = false;
    bool switchingToEthernet_ = false;
    // The SSID list's last scan (names trimmed), for the security of a chosen entry.
    std::vector<ScannedNetwork> scannedNetworks_;
    bool scanning_ = false;
    std::stop_source stopScan_;
};

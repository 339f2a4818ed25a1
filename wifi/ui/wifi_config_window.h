#pragma once
// The Wi-Fi configuration window of one module: KT41WMgr's full form and
// QX41WMgr's earlier "Basic Settings" form, one Designer form with the
// differences as data (WifiFormProfile). What the controls show, how the lists
// link, the record a save writes, the checks and the save waits are the
// Qt-free wifi/ functions; the window only moves values between its controls
// and a WifiFormState, feeds the save wait from SaveWaitTimer and the
// endpoint's socket notifier, and shows what the wait says. KT41WMgr's form
// also reads the printer's information and software switches, and writes the
// switches and language settings, over the module's raw printing port
// (printer/printer_sequences.h); those exchanges run off the GUI thread with
// the window's buttons disabled. Non-modal; it deletes itself when closed.

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "printer/printer_settings.h"
#include "printer/printer_timing.h"
#include "shell/deliverable.h"
#include "shell/switches.h"
#include "wifi/network_manager.h"
#include "wifi/save_wait.h"
#include "wifi/wifi_endpoint.h"
#include "wifi/wifi_form.h"
#include "wifi/wifi_record.h"
#include "wifi/wifi_timing.h"

namespace Ui {
class WifiConfigWindow;
}
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class SwitchBankTabs;

// What the configuration window needs from the main window that opened it.
struct WifiWindowHost {
    Deliverable program;
    std::string moduleAddress;  // the row's "IP Address": where saves and reads go
    std::string mac;            // the row's "MAC Address", as marked open
    WifiTiming timing;
    Switches switches;                         // the program's: -p
    std::function<void(const QString&)> memo;  // a line for the main window's message list
    std::function<void(const std::string& mac)> markClosed;
};

class WifiConfigWindow : public QWidget {
    Q_OBJECT
  public:
    WifiConfigWindow(WifiWindowHost host, WifiModuleSettings settings, QWidget* parent = nullptr);
    ~WifiConfigWindow() override;

    // What the controls hold now, with the lists and states the rules left.
    const WifiFormState& formState() const { return state_; }
    const SaveWait& saveWait() const { return saveWait_; }

    // Controls into the values, then the checks: 0, or -1 after the failure
    // was shown (a refusal in an "Error" box with its control focused, a
    // conversion error in the message list and the exception dialog).
    int checkBeforeSave();
    QWidget* control(WifiControl c) const;

    // The pauses and waits of the port 9100 exchanges (the program's own
    // unless a test scales them).
    void setPrinterTiming(const PrinterTiming& timing) { printerTiming_ = timing; }
    // How long "Wifi Scan" waits for NetworkManager's scan.
    void setScanTiming(const WifiScanTiming& timing) { scanTiming_ = timing; }
    // "Wifi Scan" runs (off the GUI thread, its button off).
    bool scanning() const { return scanning_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void applyProfile();
    void showState();
    void readControls();
    void focusControl(WifiControl c);

    // A list the user changed: the rule of that list and the ones after it.
    void listChanged(WifiFormState (*rule)(WifiFormState, std::string_view), const QString& text);

    void saveToModule();
    void refresh();
    void exportConfiguration();
    void tick();
    void datagramsArrived();
    void apply(const SaveWaitStep& step);
    // Opens (or re-points) the endpoint at the module; false after the
    // failure was written to the message list.
    bool openEndpoint();
    void showMessage(std::string_view text);
    void showPageButtons();
    // "Wifi Scan": the networks the PC sees into "WI-FI AP List", the first
    // one's name into the SSID field; a failed scan changes nothing.
    void scanWifi();

    void readPrinterInfo();
    void writeSoftwareSwitch();
    // The printer pages' controls into printer_.choices.
    void readPrinterChoices();
    void showPrinterSettings();
    void codePageChosen(int index);
    void setPrinterBusy(bool busy);
    // The buttons from the save wait's last word, a running printer exchange
    // and whether a read succeeded.
    void updateButtons();

    WifiWindowHost host_;
    std::unique_ptr<Ui::WifiConfigWindow> ui_;
    WifiModuleSettings settings_;
    WifiFormProfile profile_;
    WifiFormState state_;
    SaveWait saveWait_;
    WifiEndpoint endpoint_;
    QSocketNotifier* incoming_ = nullptr;  // on endpoint_'s socket while it is open
    QTimer* saveWaitTimer_;                // a child, so tests find it by name
    // The buttons a save disables and a failed one enables again: those this
    // form has and wires.
    std::vector<QPushButton*> actionButtons_;
    bool refreshPending_ = false;
    bool filled_ = false;

    PrinterTiming printerTiming_;
    PrinterSettings printer_;
    SwitchBankTabs* switchTabs_;
    bool actionsEnabled_ = true;  // what the save wait last said
    bool printerBusy_ = false;
    bool printerRead_ = false;  // "Write Software Switch" waits for a read that succeeded
    // Asks a running printer exchange to give up when the window goes.
    std::stop_source printerStop_;
    WifiScanTiming scanTiming_;
    bool scanning_ = false;
    std::stop_source scanStop_;
};

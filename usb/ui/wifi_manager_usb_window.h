#pragma once
// The USB settings window of the Wi-Fi managers: KT41WMgr's five-page form
// and QX41WMgr's one-page form, one Designer form with the differences as
// data (the core's SettingsFormProfile plus which rows and captions each form
// shows). The rules live in usb/settings_form.h: the window moves values
// between its controls and a SettingsFormState and shows what the state says
// after every call. The record is read off the GUI thread at every showing
// and on READ SETTING, with the window's buttons disabled meanwhile.
// WRITE SETTING (SAVE SETTING) writes the record on the same printer lane and
// then counts the printer's restart with a one-second tick (usb/settings_save.h:
// ManagerUsbSave); the buttons stay disabled until the count ends.
// KT41WMgr's printer pages (usb/ui/printer_settings_pages.h) read the
// printer's own settings right after the record when the window opens.
// Non-modal; it deletes itself when closed.

#include <QWidget>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "printer/printer_timing.h"
#include "shell/deliverable.h"
#include "shell/switches.h"
#include "usb/settings_form.h"
#include "usb/settings_save.h"
#include "usb/usb_printer_channel.h"
#include "usb/usb_settings_read.h"

namespace Ui {
class ManagerUsbWindow;
}
class QButtonGroup;
class QGroupBox;
class QListWidgetItem;
class QTimer;
class PrinterSettingsPages;

// What the window needs from whoever opens it.
struct ManagerUsbWindowSetup {
    Deliverable program = Deliverable::KT41WMgr;
    Switches switches;  // QX41WMgr: -p enables the IP mode group
    UsbChannelOptions channel;
    // The values every settings window of the process shares (the window
    // read last sets them); owned by the opener, kept alive by its windows.
    std::shared_ptr<SettingsShared> shared;
    // The save's wait for the restarting printer ticks this often.
    std::chrono::milliseconds saveTick{1000};
    // The pauses of the printer pages' exchanges.
    PrinterTiming printerTiming{};
    // How long WIFI SCAN waits for NetworkManager's scan.
    WifiScanTiming scanTiming{};
};

class ManagerUsbWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ManagerUsbWindow(ManagerUsbWindowSetup setup, QWidget* parent = nullptr);
    ~ManagerUsbWindow() override;

    const SettingsFormState& formState() const { return state_; }
    bool reading() const { return reading_; }
    // From the write until the last tick of the wait.
    bool saving() const { return saving_; }
    // Whether any exchange with the printer runs (its buttons are off).
    bool exchanging() const;
    // WIFI SCAN runs (off the GUI thread, its button off).
    bool scanning() const { return scanning_; }

    // READ SETTING: the record read again from the printer.
    void readSetting();
    // WRITE SETTING (KT41WMgr) or SAVE SETTING (QX41WMgr): the confirmation,
    // then the write on the printer lane and the wait.
    void writeSetting();

  signals:
    // A read ended; `ok` when the record was read and shown.
    void readFinished(bool ok);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct ChoiceGroup {
        QGroupBox* box;
        QButtonGroup* buttons;
    };

    void applyForm();
    void showState();
    void readControls();
    void finishRead(const UsbSettingsRead& read);
    void finishWrite(const UsbSettingsWrite& write);
    void applySaveStep(const ManagerSaveStep& step);
    // READ SETTING and WRITE SETTING as the state allows, off while a save runs.
    void showExchangeButtons();
    // A choice the user made in one of the groups.
    void choose(const ChoiceGroup& group, const QString& text);
    void chooseApEntry(QListWidgetItem* item);
    // WIFI SCAN: the networks the PC sees into "WI-FI AP List", the first
    // one's name into the SSID field.
    void scanWifi();
    void showPageButtons();
    // Gives `group` one radio button per item (in two columns) unless it has
    // them already, and checks `selected` (none when it is not offered).
    void fillChoices(const ChoiceGroup& group, const std::vector<std::string_view>& items,
                     std::string_view selected);

    ManagerUsbWindowSetup setup_;
    std::unique_ptr<Ui::ManagerUsbWindow> ui_;
    SettingsFormState state_;
    ChoiceGroup ipModeChoices_, wifiModeChoices_, authModeChoices_, encryTypeChoices_,
        wirelessModeChoices_;
    ManagerUsbSave save_;
    QTimer* saveTimer_;
    PrinterSettingsPages* printerPages_ = nullptr;  // owned by this window (Qt parent)
    bool reading_ = false;
    bool saving_ = false;
    bool hasPrinterPages_ = false;
    bool showsSaveFailure_ = false;
    // The showing's read goes on with the printer pages' read.
    bool readSwitchesAfterRead_ = false;
    bool scanning_ = false;
    std::stop_source stopScan_;
};

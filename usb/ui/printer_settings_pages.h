#pragma once
// KT41WMgr's printer pages of the USB window: "Printer Information", the four
// "Software Switch" banks, "Additional Software Switch" and "Log History",
// with the buttons "READ SW SWITCH", "WRITE SW SWITCH" and the interface
// button ("SWITCH Printer Class" with its COM-port list, or "SWITCH
// VirtualCOM"). It keeps the printer's settings as the pages show them and
// runs the read, the write and the switch to printer class on the USB
// printer lane; the window keeps its other buttons off while one runs.

#include <QObject>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "printer/printer_settings.h"
#include "printer/printer_timing.h"
#include "usb/usb_printer_channel.h"

namespace Ui {
class ManagerUsbWindow;
}
class SwitchBankPage;

struct PrinterPagesSetup {
    UsbChannelOptions channel;
    PrinterTiming timing;
    PrinterCarrier carrier = PrinterCarrier::Kt41Usb;
    // Where the COM-port list finds the system's serial devices.
    std::filesystem::path serialDevRoot = "/dev";
    // Puts a text into the window's message line.
    std::function<void(const std::string&)> showMessage;
};

class PrinterSettingsPages : public QObject {
    Q_OBJECT
  public:
    // The pages' controls are those of `ui`, which outlives this object.
    PrinterSettingsPages(Ui::ManagerUsbWindow& ui, PrinterPagesSetup setup,
                         QObject* parent = nullptr);
    ~PrinterSettingsPages() override;

    const PrinterSettings& settings() const { return settings_; }
    // Whether one of the exchanges below runs.
    bool busy() const { return busy_; }

    // READ SW SWITCH: every value read into the pages.
    void readSwitches();
    // WRITE SW SWITCH: the switches and language choices as shown.
    void writeSwitches();
    // The interface button: to printer class through the chosen COM port,
    // or the virtual-COM switches chosen for the next write.
    void switchInterface();

    // The interface button's caption; "SWITCH Printer Class" brings the
    // COM-port list (filled anew) with it.
    void setInterfaceCaption(std::string_view caption);
    // The panel with the page buttons is shown (a printer page is in front):
    // the COM-port list goes with it.
    void showPanel(bool shown);
    // Enables the page buttons; `windowIdle`: no other exchange of the
    // window runs.
    void enableButtons(bool windowIdle);

  signals:
    // An exchange started or ended.
    void busyChanged();
    void readEnded(bool ok);
    void writeEnded(bool ok);
    void printerClassSwitchEnded(bool ok);

  private:
    void setBusy(bool busy);
    void showButtons();
    void showSettings();
    void showLog();
    void showDescriptions();
    void fillComPorts();
    void showChosenPort();
    void flip(int bank, int k, bool off);
    void chooseCodePageIndex(int index);
    void switchToPrinterClass();

    Ui::ManagerUsbWindow& ui_;
    PrinterPagesSetup setup_;
    std::array<SwitchBankPage*, 4> banks_{};
    PrinterSettings settings_;
    bool busy_ = false;
    bool windowIdle_ = true;
    bool panelShown_ = false;
    bool readOk_ = false;
    bool descriptionsLoaded_ = false;
    std::string_view caption_;
};

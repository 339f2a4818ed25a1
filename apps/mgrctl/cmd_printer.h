#pragma once
// mgrctl printer: the printer's own settings (software switches, information,
// code page and character set) over USB or over a Wi-Fi module's port 9100,
// and the switches of its interface mode.

#include <string>
#include <vector>

struct PrinterOptions {
    bool usb = false;   // the USB printer class
    std::string ip;     // else the module's port 9100 at this address
    std::string model;  // USB: the model to open; empty: the first one found
    // USB: whose window's pauses to keep: KT41WMgr (50 ms after every
    // command) or mgr (500 ms).
    std::string profile = "KT41WMgr";
    std::vector<std::string> sets;  // write: FIELD=VALUE
    std::string port;               // switch-printer-class: the virtual COM port
    bool json = false;
    double timeScale = 1.0;
};

int runPrinterRead(const PrinterOptions& o);
int runPrinterWrite(const PrinterOptions& o);
// mgr's "SWITCH ETHERNET" over USB.
int runPrinterSwitchEthernet(const PrinterOptions& o);
// "SWITCH Printer Class" over the printer's virtual COM port.
int runPrinterSwitchPrinterClass(const PrinterOptions& o);

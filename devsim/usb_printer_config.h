#pragma once
// Simulated USB printers described in JSON, for the devsim program and the
// demo's fleet file. One printer:
//
// { "model": "QX4200", "vendorId": "0dd4", "productId": "0205", "index": 0,
//   "layout": "new", "record": { "ModelName": "QX4200 WI-FI", ... },  // or "recordHex": 512 digits
//   "recordAnswer": { "silent": false, "staleHex": "4e4557", "stalePauseMs": 100,
//                     "length": 256, "chunkSize": 64, "chunkPauseMs": 50, "delayMs": 0 },
//   "linkAnswer": { "silent": false, "text": "CONNECTED" },
//   "alterWritten": { "Gateway": "10.0.0.254" },
//   "printer": { "switches": [0, 0, 0, 0, 255], "modelName": "KT410", ... },
//   "printerFaults": { "silentCodes": ["0x27"] } }
//
// "vendorId" and "productId" are four hex digits, as sysfs writes them;
// without them the printer takes the managers' IDs for its model (built in,
// or from mgr.ini [usb]), so "model" must then be one of the eight models.
// "alterWritten" sets these fields (in "layout") in every record written
// before it is stored, so that reading it back shows a difference.
// "printer" and "printerFaults" are the printer's own settings and how it
// answers them (printer_config.h).
// A fleet file lists printers under "usbPrinters"; the network devices'
// parser does not look at that key.

#include <string>
#include <vector>

#include "devsim/usb_printer.h"

namespace devsim {

// Throws std::runtime_error naming the bad entry.
UsbPrinterSetup parseUsbPrinter(const std::string& entryJson);
std::vector<UsbPrinterSetup> parseUsbPrinters(const std::string& fleetJson);
std::vector<UsbPrinterSetup> loadUsbPrinters(const std::string& fleetPath);

}  // namespace devsim

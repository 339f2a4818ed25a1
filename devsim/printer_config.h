#pragma once
// A simulated printer's own settings and faults as fleet files give them,
// for the printers on USB ("usbPrinters" entries) and behind the Wi-Fi and
// LAN modules (port 9100 of "devices" entries). Both kinds take the keys
//
//   "printer": { "switches": [0, 0, 0, 0, 255],        // SW1..SW5 (SW5: Thai 249 3-pass, 255
//   1-pass)
//                "modelName": "KT410", "firmwareRevision": "1.00", "hoursPowered": "120",
//                "cutPaperCount": "3400", "languageModel": "Standard", "fontRom": "ANK 12x24",
//                "codePage": 0, "characterSet": 0, "density": 0, "font8x16": 1 },
//   "printerFaults": { "silentCodes": ["0x27"], "silentIdCodes": ["0x43"],
//                      "answers": { "0x27": "_300" } }
//
// Every key is optional; what is left out keeps its default. "switches" may
// hold fewer than five banks. Codes are numbers or "0x.." texts. "answers"
// are sent exactly as written, in place of the value (header and 0 byte
// included only when written). A device entry also takes "printerPort":
// "open" (the default), "refused" (nothing listens on its address) or
// "closed" (connections are closed before anything is read).

#include <string>

#include <nlohmann/json.hpp>

#include "devsim/printer_commands.h"
#include "devsim/printer_port.h"

namespace devsim {

// From the "printer" and "printerFaults" keys of one entry; throws
// std::runtime_error on a bad value.
PrinterSetup printerSetupFrom(const nlohmann::json& entry);
PrinterPortMode printerPortModeFrom(const nlohmann::json& entry);

}  // namespace devsim

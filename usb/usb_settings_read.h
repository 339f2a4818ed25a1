#pragma once
// The settings windows' USB read and write as blocking calls for their
// worker: open the printer, read or write the record, close. Kept apart from
// the window rules (usb/settings_form.h) so that those build without the
// device code.

#include <string>
#include <string_view>

#include "discovery/module_record.h"
#include "shell/deliverable.h"
#include "shell/site_settings.h"
#include "usb/usb_printer_channel.h"
#include "usb/usb_results.h"

struct UsbSettingsRead {
    UsbOpenResult open = UsbOpenResult::NoPrinter;
    UsbReadResult read = UsbReadResult::NotOpened;
    ModuleRecord record{};
    std::string openMessage;  // the open failure naming the node
    std::string openedModel;
    bool unexpectedError = false;  // an exception during the exchange
    bool ok() const { return open == UsbOpenResult::Opened && read == UsbReadResult::Ok; }
    // No printer of an applicable model: FACTORY DEFAULT stays disabled.
    bool printerAbsent() const { return open == UsbOpenResult::NoPrinter; }
};

// Opens the printer, reads the record with the program's rules, closes.
// Blocks for seconds: run it on a worker.
UsbSettingsRead readSettingsOverUsb(UsbChannelOptions options);

struct UsbSettingsWrite {
    UsbOpenResult open = UsbOpenResult::NoPrinter;
    UsbWriteResult write = UsbWriteResult::NotOpened;
    std::string openMessage;       // the open failure naming the node
    bool unexpectedError = false;  // an exception during the exchange
    bool opened() const { return open == UsbOpenResult::Opened; }
    bool ok() const { return opened() && write == UsbWriteResult::Ok && !unexpectedError; }
};

// Opens the printer, sends GS g W S with `record`, closes. Nothing is read
// back: a save that checks the record does so later, on its own tick.
// Blocks while the printer takes the bytes: run it on a worker.
UsbSettingsWrite writeSettingsOverUsb(UsbChannelOptions options, const ModuleRecord& record);

// The channel options of a program from the site settings (IDs), the
// environment's tree (PRINTERMGR_SYSFS / PRINTERMGR_DEV) and the debug flag.
// Timing stays at its defaults.
UsbChannelOptions usbChannelOptions(Deliverable program, std::string_view selectedModel,
                                    const SiteSettings& site, bool debug);

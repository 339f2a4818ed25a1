// mgrctl usb: the settings record and the link status of a USB printer.
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "net/hex_text.h"
#include "shell/fixed_field.h"
#include "shell/site_settings.h"
#include "shell/trace_log.h"
#include "usb/settings_form.h"
#include "usb/usb_printer_channel.h"

// NoPrinter prints no message of its own; callers still print their command's error line after
// this.
void reportUsbOpenFailure(const UsbPrinterChannel& channel, UsbOpenResult r) {
    if (r != UsbOpenResult::NoPrinter) std::cerr << channel.openMessage() << "\n";
}

// Prints the site-settings warnings each time it is called. The channel is then built from the
// deliverable, the model, the site settings and whether the debug-mode file exists, with USB waits
// stretched by --time-scale.
UsbChannelOptions usbCommandChannel(const UsbOptions& o, Deliverable who) {
    for (const std::string& w : siteSettingsWarnings()) std::cerr << w << "\n";
    UsbChannelOptions c = usbChannelOptions(who, o.model, siteSettings(), debugModeFileExists());
    c.timing = UsbTiming{}.scaled(o.timeScale);
    return c;
}

// An unknown --profile falls back to mgr. On any failure the exit code is 1 and
// kReadUsbConfigError is printed.
int runUsbRead(const UsbOptions& o) {
    const Deliverable who = deliverableFromName(o.profile).value_or(Deliverable::mgr);
    UsbPrinterChannel channel(usbCommandChannel(o, who));
    const UsbOpenResult opened = channel.openPrinter();
    ModuleRecord record{};
    if (opened != UsbOpenResult::Opened) {
        reportUsbOpenFailure(channel, opened);
        std::cerr << kReadUsbConfigError << "\n";
        return 1;
    }
    const std::string model = channel.openedModel();
    const UsbReadResult r = channel.readRecord(record);
    if (r != UsbReadResult::Ok) {
        std::cerr << kReadUsbConfigError << "\n";
        return 1;
    }

    const std::string modelName = readField(record, 0, kModelNameLength);
    const std::string version = readField(record, kModuleVersionOffset, kModuleVersionLength);
    // The layout depends on the model name (bytes from 0 to kModelNameLength) and on the version's
    // level. For this reason both fields are read at fixed offsets before any layout is known.
    const LayoutKind kind = chooseLayout(who, modelName, versionLevel(version, who));
    const RecordLayout& layout = layoutFor(who, kind);

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["Printer"] = model;
    // Fields that the chosen layout lacks are skipped, so each layout reports only its own fields,
    // under the names in kRecordFieldNames.
    for (int f = 0; f < kRecordFieldCount; ++f) {
        const FieldSlot& slot = layout.fields[static_cast<std::size_t>(f)];
        if (!slot.present()) continue;
        out[std::string(kRecordFieldNames[static_cast<std::size_t>(f)])] = readField(
            record, static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.length));
    }
    out["layout"] = kLayoutKindNames[static_cast<std::size_t>(kind)];
    out["Record"] = hexText(record);
    if (o.json) {
        std::cout << out.dump(2) << "\n";
        return 0;
    }
    // ordered_json keeps insertion order: Printer, the fields, then layout. The Record hex dump is
    // left out of the text output.
    for (const auto& [name, value] : out.items())
        if (name != "Record") std::cout << name << ": " << value.get<std::string>() << "\n";
    return 0;
}

// Exit code 0 means connected and 3 means disconnected. Any other check result prints its message
// and exits with that result's number.
int runUsbLink(const UsbOptions& o) {
    UsbPrinterChannel channel(usbCommandChannel(o, Deliverable::mgr));
    const UsbOpenResult opened = channel.openPrinter();
    if (opened != UsbOpenResult::Opened) {
        reportUsbOpenFailure(channel, opened);
        std::cerr << kReadUsbConfigError << "\n";
        return 1;
    }
    const UsbCheckResult r = channel.checkConnection();
    switch (r) {
        case UsbCheckResult::Ok:
            std::cout << "CONNECTED\n";
            return 0;
        case UsbCheckResult::Disconnected:
            std::cout << "DISCONNECTED\n";
            return 3;
        default:
            std::cerr << usbCheckMessage(r) << "\n";
            return resultNumber(r);
    }
}

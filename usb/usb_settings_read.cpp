/*
 * Wraps the USB channel for a window's worker: each call builds a channel from the moved options,
 * opens the printer, does one read or write and closes, reporting through plain result structs.
 * Any std::exception is caught and becomes unexpectedError, leaving the other results at what was
 * assigned before the throw. usbChannelOptions fills the options from site settings and the
 * environment, leaving timing at its defaults.
 */
#include "usb/usb_settings_read.h"

#include <exception>
#include <utility>

UsbSettingsRead readSettingsOverUsb(UsbChannelOptions options) {
    UsbSettingsRead out;
    try {
        UsbPrinterChannel channel(std::move(options));
        out.open = channel.openPrinter();
        // The read result stays NotOpened, and the message is copied while the channel still
        // exists.
        if (out.open != UsbOpenResult::Opened) {
            out.openMessage = channel.openMessage();
            return out;
        }
        out.openedModel = channel.openedModel();
        out.read = channel.readRecord(out.record);
        channel.closePrinter();
    } catch (const std::exception&) {
        out.unexpectedError = true;
    }
    return out;
}

UsbSettingsWrite writeSettingsOverUsb(UsbChannelOptions options, const ModuleRecord& record) {
    UsbSettingsWrite out;
    try {
        UsbPrinterChannel channel(std::move(options));
        out.open = channel.openPrinter();
        if (out.open != UsbOpenResult::Opened) {
            out.openMessage = channel.openMessage();
            return out;
        }
        // Only the write happens here; nothing is read back.
        out.write = channel.writeRecord(record);
        channel.closePrinter();
    } catch (const std::exception&) {
        out.unexpectedError = true;
    }
    return out;
}

UsbChannelOptions usbChannelOptions(Deliverable program, std::string_view selectedModel,
                                    const SiteSettings& site, bool debug) {
    UsbChannelOptions c;
    c.program = program;
    c.selectedModel = std::string(selectedModel);
    c.ids.vendorId = site.usbVendorId;
    c.ids.productIds = site.usbProductIds;
    // The environment is read anew on each call.
    c.tree = UsbTree::fromEnvironment();
    c.debug = debug;
    return c;
}

/*
 * Builds the open-failure text for a UsbOpenResult, naming the node for the busy, permission and
 * other cases and adding strerror's detail only for OpenFailed.
 */
#include "usb/usb_results.h"

std::string usbOpenMessage(UsbOpenResult r, std::string_view node, std::string_view detail) {
    const std::string n(node);
    switch (r) {
        case UsbOpenResult::Opened:
            return "OK";
        case UsbOpenResult::NoPrinter:
            return "no supported USB printer found";
        case UsbOpenResult::NodeBusy:
            return n +
                   " is in use by another program (the printer can be opened by one "
                   "program at a time)";
        case UsbOpenResult::NoPermission:
            return "cannot open " + n +
                   ": permission denied; access to USB printers needs membership in the "
                   "'lp' group";
        case UsbOpenResult::OpenFailed:
            return "cannot open " + n + ": " + std::string(detail);
    }
    // Reached only by a value outside the listed enumerators.
    return "USB printer error";
}

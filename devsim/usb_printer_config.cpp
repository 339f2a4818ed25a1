/*
 * Turns JSON printer entries into UsbPrinterSetup values. Missing IDs are filled from the site
 * settings by the model's position in a fixed model order. Record contents come either from raw
 * hex or from named fields built for a layout. An "alterWritten" object becomes a closure that
 * rewrites given fields in each written record. Every error is rethrown with the offending entry's
 * JSON in front.
 */
#include "devsim/usb_printer_config.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "devsim/fleet.h"
#include "devsim/printer_config.h"
#include "devsim/simulated_device.h"
#include "net/hex_text.h"
#include "shell/fixed_field.h"
#include "shell/site_settings.h"

namespace devsim {

namespace {

using nlohmann::json;

// The order of the site's product IDs (mgr.ini [usb] product_ids). The
// managers keep the same order in their model table; the simulator cannot
// use theirs, as it stands below the USB library.
constexpr const char* kUsbModelOrder[kUsbProductIdCount] = {
    "QX4200", "QX5200", "QX5300", "KT410", "QX3100", "KT420", "QX5400", "QX3100X"};

// A missing key gives the fallback. A present key must be exactly four hex characters after an
// optional 0x or 0X prefix: "0x0DD4" becomes "0DD4", and "dd4" throws.
std::uint16_t usbId(const json& j, const char* key, std::uint16_t fallback) {
    if (!j.contains(key)) return fallback;
    std::string text = j.at(key).get<std::string>();
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
    const auto v = text.size() == 4 ? parseHex(text, 4) : std::nullopt;
    if (!v) throw std::runtime_error(std::string(key) + " needs four hex digits");
    return static_cast<std::uint16_t>(*v);
}

std::chrono::milliseconds ms(const json& j, const char* key) {
    // A missing key gives 0 ms, which pauseFor treats as no pause.
    return std::chrono::milliseconds(j.value(key, 0));
}

UsbPrinterSetup setupFrom(const json& j) {
    UsbPrinterSetup s;
    s.model = j.value("model", s.model);
    // Without IDs of its own the printer shows the ones the managers look
    // for, so a site's mgr.ini holds for both.
    const SiteSettings& site = siteSettings();
    s.vendorId = usbId(j, "vendorId", site.usbVendorId);
    if (j.contains("productId")) {
        // The fallback 0 is never used here, because the key is known to be present.
        s.productId = usbId(j, "productId", 0);
    } else {
        // The model's position in kUsbModelOrder picks the product ID from the site's list.
        // Example: "KT410" is at position 3, so it takes site.usbProductIds[3].
        const auto* row = std::find(std::begin(kUsbModelOrder), std::end(kUsbModelOrder), s.model);
        if (row == std::end(kUsbModelOrder))
            throw std::runtime_error("no product ID known for model " + s.model);
        s.productId = site.usbProductIds[static_cast<std::size_t>(row - kUsbModelOrder)];
    }
    s.index = j.value("index", -1);
    const LayoutKind layout = layoutFromName(j.value("layout", "new"));
    if (j.contains("recordHex")) {
        const auto bytes = bytesFromHex(j.at("recordHex").get<std::string>());
        // 256 bytes, which is 512 hex digits, as the message says.
        if (bytes.size() != s.record.size())
            throw std::runtime_error("recordHex needs 512 hex digits");
        std::copy(bytes.begin(), bytes.end(), s.record.begin());
    } else {
        std::map<std::string, std::string> fields;
        // Without "record", fields stay empty and buildRecord makes the record from the layout
        // alone.
        const json given = j.value("record", json::object());
        for (auto& [k, v] : given.items()) fields[k] = v.get<std::string>();
        s.record = buildRecord(layout, fields);
    }

    const json ra = j.value("recordAnswer", json::object());
    s.recordAnswer.silent = ra.value("silent", false);
    s.recordAnswer.staleBytes = bytesFromHex(ra.value("staleHex", ""));
    s.recordAnswer.stalePause = ms(ra, "stalePauseMs");
    s.recordAnswer.length = ra.value("length", std::size_t{256});
    // Checked here so answerRecord's clamp to the record size never hides a bad value.
    if (s.recordAnswer.length > s.record.size())
        throw std::runtime_error("recordAnswer length is at most 256");
    s.recordAnswer.chunkSize = ra.value("chunkSize", std::size_t{0});
    s.recordAnswer.chunkPause = ms(ra, "chunkPauseMs");
    s.recordAnswer.delay = ms(ra, "delayMs");

    const json la = j.value("linkAnswer", json::object());
    s.linkAnswer.silent = la.value("silent", false);
    s.linkAnswer.text = la.value("text", s.linkAnswer.text);

    s.printer = printerSetupFrom(j);

    const json alter = j.value("alterWritten", json::object());
    if (!alter.empty()) {
        // The layout is indexed by its enum value, and each field name's position in
        // kRecordFieldNames picks that field's slot within the layout.
        const RecordLayout& slots = kRecordLayouts[static_cast<std::size_t>(layout)];
        std::vector<std::pair<FieldSlot, std::string>> changes;
        for (auto& [name, value] : alter.items()) {
            const auto it = std::find(kRecordFieldNames.begin(), kRecordFieldNames.end(), name);
            if (it == kRecordFieldNames.end()) throw std::runtime_error("unknown field " + name);
            const FieldSlot slot =
                slots.fields[static_cast<std::size_t>(it - kRecordFieldNames.begin())];
            // A field the layout has no slot for throws rather than being silently skipped.
            if (!slot.present()) throw std::runtime_error(name + " is not in this layout");
            changes.emplace_back(slot, value.get<std::string>());
        }
        // changes is captured by value, so the closure stays valid after this function returns and
        // the setup is copied.
        s.alterWritten = [changes](ModuleRecord& r) {
            for (const auto& [slot, value] : changes)
                writeField(r, static_cast<std::size_t>(slot.offset),
                           static_cast<std::size_t>(slot.length), value);
        };
    }
    return s;
}

UsbPrinterSetup setupFromEntry(const json& entry) {
    try {
        return setupFrom(entry);
    } catch (const std::exception& e) {
        // Every error from setupFrom, including JSON type errors, gains the whole entry text so a
        // fleet file's bad entry can be found.
        throw std::runtime_error("usb printer " + entry.dump() + ": " + e.what());
    }
}

}  // namespace

UsbPrinterSetup parseUsbPrinter(const std::string& entryJson) {
    return setupFromEntry(json::parse(entryJson));
}

std::vector<UsbPrinterSetup> parseUsbPrinters(const std::string& fleetJson) {
    std::vector<UsbPrinterSetup> out;
    // A fleet without "usbPrinters" yields an empty list rather than an error.
    const json entries = json::parse(fleetJson).value("usbPrinters", json::array());
    for (const json& entry : entries) out.push_back(setupFromEntry(entry));
    return out;
}

std::vector<UsbPrinterSetup> loadUsbPrinters(const std::string& fleetPath) {
    return parseUsbPrinters(readFleetFile(fleetPath));
}

}  // namespace devsim

// mgrctl printer: what the settings windows' printer pages do, headless. Over
// USB the commands go as KT41WMgr's USB window sends them (or mgr's, with
// --profile mgr); over the network as KT41WMgr's configuration window sends
// them to the module's port 9100.
#include "cmd_printer.h"

#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "commands.h"
#include "console_run.h"
#include "net/ipv4_text.h"
#include "printer/interface_switch.h"
#include "printer/printer_answer.h"
#include "printer/printer_sequences.h"
#include "printer/printer_settings.h"
#include "printer/printer_tables.h"
#include "printer/tcp_printer_transport.h"
#include "printer/usb_printer_transport.h"
#include "serial/serial_port.h"
#include "set_options.h"
#include "shell/fixed_field.h"
#include "usb/usb_model_table.h"
#include "usb/usb_settings_read.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds one switch's name; for example, bank 2 switch 7 gives "SW2-7". parsePrinterSets reads the
// bank and switch back from characters 2 and 4, which holds only while both numbers are single
// digits.
std::string switchName(int bank, int k) {
    return "SW" + std::to_string(bank) + "-" + std::to_string(k);
}

// Builds a whole bank's name; for example, bank 3 gives "SW3". This is the key used by --set and
// in the output.
std::string bankName(int bank) {
    return "SW" + std::to_string(bank);
}

// ---- --set --------------------------------------------------------------------

struct PrinterSets {
    // Holds one optional byte per shown bank, with index 0 for SW1. A byte is set only when the
    // bank was given whole as SWb=VALUE.
    std::array<std::optional<std::uint8_t>, kShownBanks> banks;
    // Holds a single switch change, with the bank and the switch numbered from 1 as in their
    // names.
    struct Switch {
        int bank;
        int k;
        SwitchPosition position;
    };
    // Filled while walking a std::map, so the changes come in field-name order rather than
    // command-line order.
    std::vector<Switch> switches;
    // Indexes into kCodePages, found from the code page number that was given.
    std::optional<std::size_t> codePage;  // list indexes
    // Indexes into kCharacterSets.
    std::optional<std::size_t> characterSet;
    // Indexes into kPrintDensities, from 0 to its size minus 1.
    std::optional<std::size_t> density;
    // Indexes into kNewFontChoices.
    std::optional<std::size_t> font;
};

// Returns the names --set accepts: every bank, then every switch of each bank, then the four named
// values. That makes kShownBanks times (1 + kSwitchesPerBank) plus 4 names.
std::vector<std::string> settableFields() {
    std::vector<std::string> out;
    for (int b = 1; b <= kShownBanks; ++b) out.push_back(bankName(b));
    for (int b = 1; b <= kShownBanks; ++b)
        for (int k = 1; k <= kSwitchesPerBank; ++k) out.push_back(switchName(b, k));
    for (const char* f : {"CodePage", "CharSet", "Density", "Font8x16"}) out.emplace_back(f);
    return out;
}

// These names appear in the output, but parseSets is given them as read-only, so naming one in
// --set is refused.
constexpr std::array<std::string_view, 9> kReadOnlyFields{
    "SW5",       "ModelName", "FirmwareRevision", "HoursPowered", "CutPaperCount",
    "PrinterID", "FontROM",   "LanguageModel",    "ThaiMode"};

// Joins each row's number with ", " for an error message; for example, rows numbered 0, 1 and 16
// give "0, 1, 16", and no rows give an empty string.
template <typename Rows>
std::string offeredNumbers(const Rows& rows) {
    std::string all;
    for (const auto& row : rows) all += (all.empty() ? "" : ", ") + std::to_string(row.number);
    return all;
}

// The text is taken by value so it can be upper-cased in place. kSwitchItems[0] then maps to On,
// kSwitchItems[1] to Off, and anything else to nullopt.
std::optional<SwitchPosition> parsePosition(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text == kSwitchItems[0]) return SwitchPosition::On;
    if (text == kSwitchItems[1]) return SwitchPosition::Off;
    return std::nullopt;
}

// Every value is checked before the printer is asked anything, so a refused
// --set sends nothing.
bool parsePrinterSets(const std::vector<std::string>& sets, PrinterSets& out, std::string& error) {
    // One value per field name, because the map's keys are unique.
    std::map<std::string, std::string> given;
    if (!parseSets(sets, settableFields(), kReadOnlyFields,
                   "the printer (it is read, never written)", given, error))
        return false;
    for (const auto& [field, value] : given) {
        // Builds the error as FIELD=VALUE: reason and returns false, so each branch can return it
        // directly.
        const auto refuse = [&](const std::string& why) {
            error = field + "=" + value + ": " + why;
            return false;
        };
        if (field == "CodePage") {
            // The number is parsed as a byte and then mapped to its list index. A number in range
            // that is not in kCodePages gets no index and is refused, with every offered number
            // listed.
            const auto n = answerNumber(value, 0, 255);
            out.codePage = n ? codePageIndexOfNumber(*n) : std::nullopt;
            if (!out.codePage)
                return refuse("not an offered code page (" + offeredNumbers(kCodePages) + ")");
        } else if (field == "CharSet") {
            const auto n = answerNumber(value, 0, 255);
            out.characterSet = n ? characterSetIndexOfNumber(*n) : std::nullopt;
            if (!out.characterSet)
                return refuse("not an offered international character set (" +
                              offeredNumbers(kCharacterSets) + ")");
        } else if (field == "Density") {
            // The density is taken directly as an index, bounded by the size of kPrintDensities.
            const auto n = answerNumber(value, 0, static_cast<int>(kPrintDensities.size()) - 1);
            if (!n) return refuse("the print density is 0 (Normal), 1 (Light) or 2 (Dark)");
            out.density = static_cast<std::size_t>(*n);
        } else if (field == "Font8x16") {
            const auto n = answerNumber(value, 0, static_cast<int>(kNewFontChoices.size()) - 1);
            if (!n) return refuse("the new 8x16 font is 0 (ON) or 1 (OFF)");
            out.font = static_cast<std::size_t>(*n);
        } else if (field.size() == 3) {  // SWb
            const auto n = answerNumber(value, 0, 255);
            if (!n) return refuse("a switch bank takes a byte, 0 to 255");
            // The bank digit becomes the array index, so "SW1" writes index 0.
            out.banks[static_cast<std::size_t>(field[2] - '1')] = static_cast<std::uint8_t>(*n);
        } else {  // SWb-k
            const auto p = parsePosition(value);
            if (!p) return refuse("a switch is ON or OFF");
            // For "SW2-5" the two digits give bank 2 and switch 5.
            out.switches.push_back({field[2] - '0', field[4] - '0', *p});
        }
    }
    return true;
}

// Whole banks first, so that SW1=0 with SW1-5=OFF sets one switch in the
// given byte. A code page brings its character set with it, as in the window;
// a CharSet given as well is then applied over it.
void applyPrinterSets(const PrinterSets& p, PrinterSettings& s) {
    // A bank given whole is marked as read. The writer's later check, which stops on any unread
    // bank, therefore lets a bank the printer did not answer be written once it is supplied.
    for (std::size_t b = 0; b < p.banks.size(); ++b)
        if (p.banks[b]) {
            s.choices.banks[b] = *p.banks[b];
            s.banksRead[b] = true;
        }
    for (const auto& sw : p.switches)
        setSwitch(s.choices.banks[static_cast<std::size_t>(sw.bank - 1)], sw.k, sw.position);
    if (p.codePage) chooseCodePage(s.choices, *p.codePage);
    if (p.characterSet) s.choices.characterSetIndex = *p.characterSet;
    if (p.density) s.choices.printDensityIndex = *p.density;
    if (p.font) s.choices.newFontIndex = *p.font;
}

// ---- Output ---------------------------------------------------------------------

Json settingsJson(const PrinterSettings& s, bool describe) {
    Json out = Json::object();
    for (int b = 1; b <= kShownBanks; ++b) {
        const auto i = static_cast<std::size_t>(b - 1);
        // A bank that was not read appears as null rather than as a guessed byte.
        out[bankName(b)] = s.banksRead[i] ? Json(s.choices.banks[i]) : Json(nullptr);
    }
    // SW5 gets a number only when switchBankValue can build a byte from switch5; otherwise it is
    // null.
    const auto sw5 = switchBankValue({true, s.switch5});
    out["SW5"] = sw5 ? Json(*sw5) : Json(nullptr);
    Json switches = Json::object();
    for (int b = 1; b <= kShownBanks; ++b) {
        const auto i = static_cast<std::size_t>(b - 1);
        // An unread bank gets no switch entries, so its switches are absent while its bank is
        // null.
        if (!s.banksRead[i]) continue;
        for (int k = 1; k <= kSwitchesPerBank; ++k)
            switches[switchName(b, k)] =
                kSwitchItems[static_cast<std::size_t>(switchPosition(s.choices.banks[i], k))];
    }
    out["switches"] = std::move(switches);
    out["ModelName"] = s.info.modelName;
    out["FirmwareRevision"] = s.info.firmwareRevision;
    out["HoursPowered"] = s.info.hoursPowered;
    out["CutPaperCount"] = s.info.cutPaperCount;
    out["PrinterID"] = s.info.printerId;
    out["LanguageModel"] = s.language.languageModel;
    out["FontROM"] = s.language.fontRom;
    // CodePage and CharSet are written as the printer's numbers rather than list indexes, so a
    // value that was read can be passed back to --set unchanged.
    out["CodePage"] = kCodePages[s.choices.codePageIndex].number;
    out["CharSet"] = kCharacterSets[s.choices.characterSetIndex].number;
    // Density and Font8x16 stay list indexes, which is also what --set takes for them.
    out["Density"] = s.choices.printDensityIndex;
    out["Font8x16"] = s.choices.newFontIndex;
    out["ThaiMode"] = s.language.thaiMode;
    if (describe) {
        // Each description is looked up by switchSlot for every switch of a read bank; unread
        // banks are skipped, as in the switches object.
        const auto texts = describeSwitches(s.choices.banks);
        Json d = Json::object();
        for (int b = 1; b <= kShownBanks; ++b) {
            if (!s.banksRead[static_cast<std::size_t>(b - 1)]) continue;
            for (int k = 1; k <= kSwitchesPerBank; ++k)
                d[switchName(b, k)] = texts[switchSlot(b, k)];
        }
        out["descriptions"] = std::move(d);
    }
    return out;
}

// Keys print in the order settingsJson inserted them, since the JSON is ordered. The switches
// object is flattened to one line per switch.
void printText(const Json& j) {
    // The descriptions are fetched first so that each switch line can add its text; the key itself
    // is skipped in the loop.
    const Json* descriptions = j.contains("descriptions") ? &j["descriptions"] : nullptr;
    for (const auto& [key, value] : j.items()) {
        if (key == "descriptions") continue;
        if (key == "switches") {
            for (const auto& [name, position] : value.items()) {
                std::cout << name << ": " << position.get<std::string>();
                // A description is printed only when it exists and is not empty.
                if (descriptions && descriptions->contains(name))
                    if (const auto text = (*descriptions)[name].get<std::string>(); !text.empty())
                        std::cout << "  " << text;
                std::cout << "\n";
            }
            continue;
        }
        // Strings print bare and other values go through dump, so an unread bank prints as null.
        std::cout << key << ": " << (value.is_string() ? value.get<std::string>() : value.dump())
                  << "\n";
    }
}

// ---- Carriers -------------------------------------------------------------------

struct PrinterLink {
    PrinterCarrier carrier = PrinterCarrier::Kt41Usb;
    std::unique_ptr<PrinterTransport> transport;
    // Set only for USB links; usbModelField and describes use its presence to tell USB from the
    // network.
    std::optional<UsbChannelOptions> usb;
};

// KT41WMgr's window opens the first printer of its four models whatever the
// launcher chose; --model narrows that by leaving the other rows without a
// product ID, so their printers are never opened.
bool narrowToModel(UsbChannelOptions& c, Deliverable who, const std::string& model,
                   std::string& error) {
    // For example, if the given model starts with a row's name and that row is within
    // profile.modelRows, the row applies.
    const UsbProfile& profile = usbProfile(who);
    bool any = false;
    for (std::size_t row = 0; row < kUsbModels.size(); ++row) {
        const bool applies = row < profile.modelRows && model.starts_with(kUsbModels[row]);
        any = any || applies;
        // For mgr the product IDs are left as they are, and only the check that the model is known
        // still applies.
        if (!applies && who != Deliverable::mgr) c.ids.productIds[row] = 0;
    }
    if (any) return true;
    // The message lists the model names of the profile's rows.
    error = "--model " + model + ": " + std::string(deliverableName(who)) + " knows ";
    for (std::size_t row = 0; row < profile.modelRows; ++row)
        error += (row ? ", " : "") + std::string(kUsbModels[row]);
    return false;
}

// Nothing when the options do not make a carrier (the message is printed).
std::optional<PrinterLink> printerLink(const PrinterOptions& o, const PrinterTiming& timing,
                                       std::stop_token stop) {
    // Exactly one carrier must be chosen; giving both --usb and an address, or neither, fails
    // here.
    if (o.usb == !o.ip.empty()) {
        std::cerr << "give --usb or --ip ADDRESS\n";
        return std::nullopt;
    }
    PrinterLink link;
    if (!o.usb) {
        const auto address = parseIpv4(o.ip);
        if (!address) {
            std::cerr << "--ip " << o.ip << ": not an IPv4 address\n";
            return std::nullopt;
        }
        link.carrier = PrinterCarrier::Kt41Network;
        // The network link connects to kRawPrinterPort with the timing's connect timeout and is
        // handed the command's stop token.
        link.transport = std::make_unique<TcpPrinterTransport>(
            TcpPrinterOptions{*address, kRawPrinterPort, timing.connectTimeout, stop});
        return link;
    }
    // Any profile other than mgr is treated as KT41WMgr.
    const Deliverable who = o.profile == "mgr" ? Deliverable::mgr : Deliverable::KT41WMgr;
    UsbOptions u;
    u.model = o.model;
    u.timeScale = o.timeScale;
    UsbChannelOptions c = usbCommandChannel(u, who);
    std::string error;
    // Only a given --model narrows the channel; an empty one keeps every row.
    if (!o.model.empty() && !narrowToModel(c, who, o.model, error)) {
        std::cerr << error << "\n";
        return std::nullopt;
    }
    link.carrier = who == Deliverable::mgr ? PrinterCarrier::MgrUsb : PrinterCarrier::Kt41Usb;
    link.transport = std::make_unique<UsbPrinterTransport>(c);
    // The channel options are kept after the transport is built, because usbModelField reads a
    // settings record over them.
    link.usb = std::move(c);
    return link;
}

// Which model name decides whether the switch descriptions load: over USB
// the window's model field, which is the ModelName of the settings record it
// read first; over the network the printer's own model-name answer (the
// command line has no search result to take the module's from).
std::string usbModelField(const PrinterLink& link) {
    // A network link has no model field; describes then uses the model name the printer answered.
    if (!link.usb) return {};
    // This is a separate settings read over the USB channel. A failed read leaves the model empty,
    // which then decides whether descriptions load.
    const UsbSettingsRead read = readSettingsOverUsb(*link.usb);
    // The model name is the first kModelNameLength characters of the record.
    return read.ok() ? readField(read.record, 0, kModelNameLength) : std::string();
}

bool describes(const PrinterLink& link, const std::string& usbModel, const PrinterSettings& s) {
    // Over USB the model field decides, even when it is empty.
    return loadsSwitchDescriptions(link.usb ? usbModel : s.info.modelName);
}

// Reads every value; false after the messages have been printed, with the
// exit code in `exit`.
bool readAll(PrinterLink& link, const PrinterTiming& timing, std::stop_token stop,
             PrinterSettings& s, int& exit) {
    // exit is set only on failure; on success the caller's value stays.
    const PrinterReadResult r = readPrinterSettings(*link.transport, link.carrier, timing, s, stop);
    if (r == PrinterReadResult::Ok) return true;
    // Stopped maps to the cancelled code, and every other failure maps to the failed code.
    exit = r == PrinterReadResult::Stopped ? kExitCancelled : kExitFailed;
    switch (r) {
        // PrinterAbsent returns before the status line, while the other failures fall through to
        // it.
        case PrinterReadResult::PrinterAbsent:
            // A printer in virtual-COM mode is not a printer-class device.
            std::cerr << printerReadMessage(r)
                      << " (one in virtual-COM mode: mgrctl printer switch-printer-class --port "
                         "PORT)\n";
            return false;
        case PrinterReadResult::OpenFailed:
            std::cerr << link.transport->openMessage() << "\n";
            break;
        case PrinterReadResult::ExchangeFailed:
            // The USB configuration message is added only for a USB link.
            if (link.usb) std::cerr << kGetUsbConfigError << "\n";
            break;
        default:
            break;
    }
    if (const auto line = readStatusLine(link.carrier, r); !line.empty()) std::cerr << line << "\n";
    return false;
}

}  // namespace

int runPrinterRead(const PrinterOptions& o) {
    // ConsoleRun is created first, so its stop token covers building the link, the model read and
    // the settings read.
    ConsoleRun run;
    const std::stop_token stop = run.context().stop;
    const PrinterTiming timing = PrinterTiming{}.scaled(o.timeScale);
    // A link that cannot be built is reported as a usage error; its message has already been
    // printed.
    auto link = printerLink(o, timing, stop);
    if (!link) return kExitUsage;
    // The model field is read before the printer settings, so the describe decision uses the
    // record the channel returns first.
    const std::string usbModel = usbModelField(*link);
    PrinterSettings s;
    int exit = 0;
    if (!readAll(*link, timing, stop, s, exit)) return exit;
    const Json out = settingsJson(s, describes(*link, usbModel, s));
    if (o.json)
        std::cout << out.dump(2) << "\n";
    else
        printText(out);
    return 0;
}

int runPrinterWrite(const PrinterOptions& o) {
    PrinterSets sets;
    std::string error;
    // All --set values are parsed before ConsoleRun and the link exist, so a bad value exits
    // without opening the printer.
    if (!parsePrinterSets(o.sets, sets, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    ConsoleRun run;
    const std::stop_token stop = run.context().stop;
    const PrinterTiming timing = PrinterTiming{}.scaled(o.timeScale);
    auto link = printerLink(o, timing, stop);
    if (!link) return kExitUsage;

    // The window writes what it shows: every value is read first, and only
    // the --set values change.
    PrinterSettings s;
    int exit = 0;
    // A failed read exits before anything is applied or written.
    if (!readAll(*link, timing, stop, s, exit)) return exit;
    applyPrinterSets(sets, s);
    // A bank the printer did not answer would go out as all switches "ON",
    // which can change its interface: it is written only when given whole.
    for (int b = 1; b <= kShownBanks; ++b)
        if (!s.banksRead[static_cast<std::size_t>(b - 1)]) {
            std::cerr << bankName(b) << " could not be read from the printer; nothing written "
                      << "(give the whole bank with --set " << bankName(b) << "=VALUE)\n";
            return kExitFailed;
        }

    // s.choices now carries every bank together with the chosen code page, character set, density
    // and font.
    const PrinterWriteResult r =
        writePrinterSettings(*link->transport, link->carrier, timing, s.choices, stop);
    // A stop exits with the cancelled code and prints nothing further.
    if (r == PrinterWriteResult::Stopped) return kExitCancelled;
    // An open failure prints the transport's own message before the general write message.
    if (r == PrinterWriteResult::OpenFailed) std::cerr << link->transport->openMessage() << "\n";
    if (r != PrinterWriteResult::Ok) std::cerr << printerWriteMessage(r) << "\n";
    // A status line is built for every result, success included; an empty one prints nothing in
    // text mode.
    const std::string message(writeStatusLine(link->carrier, r));
    if (o.json) {
        // The values as written; the descriptions belong to the read.
        Json out = settingsJson(s, false);
        out["message"] = message;
        std::cout << out.dump(2) << "\n";
    } else if (!message.empty()) {
        (r == PrinterWriteResult::Ok ? std::cout : std::cerr) << message << "\n";
    }
    return r == PrinterWriteResult::Ok ? 0 : kExitFailed;
}

int runPrinterSwitchEthernet(const PrinterOptions& o) {
    // A given --model is checked before anything is opened.
    if (!o.model.empty() && !offersEthernetSwitch(o.model)) {
        std::cerr << "--model " << o.model
                  << ": only the QX3100X and the QX5400 can be switched to Ethernet\n";
        return kExitUsage;
    }
    ConsoleRun run;
    UsbOptions u;
    u.model = o.model;
    u.timeScale = o.timeScale;
    // The channel always follows mgr's USB profile, whatever --profile says.
    UsbChannelOptions c = usbCommandChannel(u, Deliverable::mgr);
    if (c.selectedModel.empty()) {
        // mgr offers the switch only for the model the launcher chose; without
        // --model, the printer found must be one of those.
        UsbPrinterChannel probe(c);
        // The probe opens the printer only to learn its model and then closes it, so the transport
        // below can open it again.
        const UsbOpenResult opened = probe.openPrinter();
        if (opened != UsbOpenResult::Opened) {
            reportUsbOpenFailure(probe, opened);
            std::cerr << ethernetSwitchMessage(EthernetSwitchResult::PrinterAbsent) << "\n"
                      << kSwitchFailed << "\n";
            return kExitFailed;
        }
        c.selectedModel = probe.openedModel();
        probe.closePrinter();
        if (!offersEthernetSwitch(c.selectedModel)) {
            std::cerr << "the printer found is a " << c.selectedModel
                      << ": only the QX3100X and the QX5400 can be switched to Ethernet\n";
            return kExitFailed;
        }
    }
    UsbPrinterTransport transport(c);
    const EthernetSwitchResult r =
        switchToEthernet(transport, PrinterTiming{}.scaled(o.timeScale), run.context().stop);
    // Switched and AlreadyEthernet both exit 0, but only Switched tells the user to wait for the
    // beep.
    switch (r) {
        case EthernetSwitchResult::Switched:
            std::cout << kWaitForBeep << "\n" << kSwitchedToEthernet << "\n";
            return 0;
        case EthernetSwitchResult::AlreadyEthernet:
            std::cout << kAlreadyEthernet << "\n";
            return 0;
        case EthernetSwitchResult::Stopped:
            return kExitCancelled;
        default:
            std::cerr << ethernetSwitchMessage(r) << "\n" << kSwitchFailed << "\n";
            return kExitFailed;
    }
}

int runPrinterSwitchPrinterClass(const PrinterOptions& o) {
    ConsoleMessageBoxes boxes;
    // The console message boxes are handed to SerialPort, which shows its failures through them on
    // the terminal.
    SerialPortOptions options;
    options.boxes = &boxes;
    SerialPort port(options);
    port.setPortName(o.port);
    port.setBaudRate(kPrinterClassBaudRate);
    port.setDtrStatus(true);
    port.setRtsStatus(true);
    port.setPortOpen(true);  // a failure has been shown by the port
    bool sent = false;
    if (port.isOpen()) {
        const auto bytes = printerClassSwitchBytes();
        // The switch counts as sent only when outputString returns 1; a port that did not open
        // also ends in the failure message.
        sent = port.outputString(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                  bytes.size())) == 1;
        // The port is closed only if it was opened.
        port.setPortOpen(false);
    }
    if (!sent) {
        std::cerr << kSwitchToPrinterClassFail << "\n";
        return kExitFailed;
    }
    std::cout << kSwitchToPrinterClassOk << "\n";
    return 0;
}

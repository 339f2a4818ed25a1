// devsim: serves a fleet of simulated modules, simulated USB printers or a
// printer on a virtual COM port, until interrupted.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "devsim/fleet.h"
#include "devsim/fleet_server.h"
#include "devsim/printer_config.h"
#include "devsim/usb_printer.h"
#include "devsim/usb_printer_config.h"
#include "devsim/virtual_com_printer.h"
#include "lan/login_code.h"
#include "net/ipv4_text.h"
#include "shell/site_settings.h"

namespace {

// SIGINT/SIGTERM are taken by sigwait, on the main thread only; blocked
// before any serving thread starts so that none of them inherits them.
sigset_t blockStopSignals() {
    // Returns the same set so the caller can hand it to sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// Raw option values of usb-printer. An index of -1 means the lowest free node, and
// setupFromOptions turns them into one fleet-file entry.
struct UsbPrinterOptions {
    std::string root;
    std::string fleetPath;
    std::string model = "QX4200";
    std::string vendorId;
    std::string productId;
    int index = -1;
    std::string layout = "new";
    std::string recordFile;
    std::string recordJson;
    std::size_t chunkSize = 0;
    int chunkPauseMs = 0;
    std::string staleHex;
    int stalePauseMs = 0;
    std::size_t length = 256;
    bool silentRecord = false;
    std::string linkText = "CONNECTED";
    bool silentLink = false;
    std::string alterGateway;
    std::string printerJson;
    std::string printerFaultsJson;
};

// Both subcommands keep the values as text. They are parsed as JSON only in printerEntry, inside
// the callers' try blocks.
void addPrinterOptions(CLI::App& app, std::string& printerJson, std::string& faultsJson) {
    app.add_option("--printer-json", printerJson,
                   "the printer's own settings, a JSON object: {\"switches\": [0, 0, 0, 0, 255], "
                   "\"modelName\": ..., \"codePage\": ...}");
    app.add_option("--printer-faults-json", faultsJson,
                   "how it answers them, a JSON object: {\"silentCodes\": [\"0x27\"], "
                   "\"answers\": {\"0x28\": \"_300\"}}");
}

// The "printer" and "printerFaults" keys of a fleet entry from the options.
nlohmann::json printerEntry(const std::string& printerJson, const std::string& faultsJson) {
    // An empty option leaves its key out, so the parser's defaults apply. Malformed JSON throws
    // from nlohmann::json::parse and is reported by the caller's catch.
    nlohmann::json entry = nlohmann::json::object();
    if (!printerJson.empty()) entry["printer"] = nlohmann::json::parse(printerJson);
    if (!faultsJson.empty()) entry["printerFaults"] = nlohmann::json::parse(faultsJson);
    return entry;
}

void addUsbPrinterOptions(CLI::App& usb, UsbPrinterOptions& o) {
    usb.add_option("--root", o.root,
                   "directory for the fake tree: ROOT/sys (PRINTERMGR_SYSFS) and ROOT/dev "
                   "(PRINTERMGR_DEV)")
        ->required();
    usb.add_option("--fleet", o.fleetPath,
                   "serve the \"usbPrinters\" of this fleet file instead of one printer "
                   "described by the options below");
    usb.add_option("--model", o.model, "model name shown beside the node")->capture_default_str();
    usb.add_option("--vid", o.vendorId,
                   "USB vendor ID, four hex digits (default: the managers', from mgr.ini when "
                   "a site sets one)");
    usb.add_option("--pid", o.productId,
                   "USB product ID, four hex digits (default: the managers' for --model)");
    usb.add_option("--index", o.index, "N of /dev/usb/lpN (default: the lowest free)");
    usb.add_option("--layout", o.layout, "record layout of --record-json and --alter-gateway")
        ->capture_default_str();
    usb.add_option("--record-file", o.recordFile, "the 256 record bytes, raw");
    usb.add_option("--record-json", o.recordJson,
                   "the record's fields by name, a JSON object: {\"ModelName\": ...}");
    usb.add_option("--chunk", o.chunkSize, "answer the record in pieces of this many bytes");
    usb.add_option("--chunk-pause-ms", o.chunkPauseMs, "pause between the pieces");
    usb.add_option("--stale-hex", o.staleHex, "bytes sent before the record, in hex");
    usb.add_option("--stale-pause-ms", o.stalePauseMs, "pause after the stale bytes");
    usb.add_option("--short", o.length, "send only this many bytes of the record");
    usb.add_flag("--silent-record", o.silentRecord, "never answer the record read");
    usb.add_option("--link", o.linkText, "link status text after the header byte")
        ->capture_default_str();
    usb.add_flag("--silent-link", o.silentLink, "never answer the link status");
    usb.add_option("--alter-gateway", o.alterGateway,
                   "store every written record with this gateway instead");
    addPrinterOptions(usb, o.printerJson, o.printerFaultsJson);
}

// The options become one printer entry of the fleet file's form, so both
// ways of describing a printer go through one parser.
devsim::UsbPrinterSetup setupFromOptions(const UsbPrinterOptions& o) {
    nlohmann::json entry{{"model", o.model}, {"index", o.index}, {"layout", o.layout}};
    if (!o.vendorId.empty()) entry["vendorId"] = o.vendorId;
    if (!o.productId.empty()) entry["productId"] = o.productId;
    if (!o.recordFile.empty()) {
        // The whole file is read in binary. A stream that stopped on an error rather than at the
        // end of the file is a read failure.
        std::ifstream in(o.recordFile, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (!in.eof() && !in.good()) throw std::runtime_error("cannot read " + o.recordFile);
        // The record must be exactly 256 bytes, so a 255-byte file is refused here rather than
        // padded.
        if (bytes.size() != 256) throw std::runtime_error(o.recordFile + " must hold 256 bytes");
        std::string hex;
        char digits[3];
        // Each byte becomes two lowercase hex digits, and the cast keeps 0xFF printing as "ff"
        // instead of a sign-extended value. A 256-byte file gives 512 characters. digits holds the
        // two digits plus the terminating NUL.
        for (const char b : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(b));
            hex += digits;
        }
        entry["recordHex"] = hex;
    } else if (!o.recordJson.empty()) {
        entry["record"] = nlohmann::json::parse(o.recordJson);
    }
    // Always written, so the defaults (length 256, no chunking, no stale bytes) are stated
    // explicitly instead of left to the parser.
    entry["recordAnswer"] = {{"silent", o.silentRecord},       {"staleHex", o.staleHex},
                             {"stalePauseMs", o.stalePauseMs}, {"length", o.length},
                             {"chunkSize", o.chunkSize},       {"chunkPauseMs", o.chunkPauseMs}};
    entry["linkAnswer"] = {{"silent", o.silentLink}, {"text", o.linkText}};
    if (!o.alterGateway.empty()) entry["alterWritten"] = {{"Gateway", o.alterGateway}};
    // Adds the printer and printerFaults keys; update() overwrites any key the entry already has.
    entry.update(printerEntry(o.printerJson, o.printerFaultsJson));
    // Dumping to text lets the options go through the same parser as a fleet file's entries.
    return devsim::parseUsbPrinter(entry.dump());
}

int serveUsbPrinters(const UsbPrinterOptions& o) {
    // Blocked before any UsbPrinter is built, so threads the printers start inherit the mask.
    const sigset_t stopSignals = blockStopSignals();
    try {
        std::vector<devsim::UsbPrinterSetup> setups;
        if (!o.fleetPath.empty()) {
            setups = devsim::loadUsbPrinters(o.fleetPath);
        } else {
            setups.push_back(setupFromOptions(o));
        }
        for (const auto& w : siteSettingsWarnings()) std::cerr << "devsim: " << w << "\n";
        std::vector<std::unique_ptr<devsim::UsbPrinter>> printers;
        for (auto& setup : setups) {
            // The model is copied first because setup is moved into the printer on the next line.
            const std::string model = setup.model;
            printers.push_back(std::make_unique<devsim::UsbPrinter>(o.root, std::move(setup)));
            const auto& p = *printers.back();
            std::printf("devsim: usb printer %s at %s -> %s\n", model.c_str(), p.nodePath().c_str(),
                        p.ptyPath().c_str());
        }
        // Printed once, from the first printer, since every printer here is made under the same
        // --root.
        if (!printers.empty())
            std::printf("devsim: PRINTERMGR_SYSFS=%s PRINTERMGR_DEV=%s\n",
                        printers.front()->sysfsRoot().c_str(), printers.front()->devRoot().c_str());
        // stdout to a pipe is fully buffered; flushing lets a script read the paths before the
        // process blocks in sigwait.
        std::fflush(stdout);
        int sig = 0;
        // Waits for SIGINT or SIGTERM. Leaving the try block then destroys the printers.
        sigwait(&stopSignals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

struct VirtualComOptions {
    std::string root;
    int index = -1;
    std::string printerJson;
    std::string printerFaultsJson;
};

int serveVirtualCom(const VirtualComOptions& o) {
    const sigset_t stopSignals = blockStopSignals();
    try {
        devsim::VirtualComPrinterSetup setup;
        setup.index = o.index;
        // The printer options form the same printer and printerFaults object as a fleet entry.
        setup.printer = devsim::printerSetupFrom(printerEntry(o.printerJson, o.printerFaultsJson));
        const devsim::VirtualComPrinter printer(o.root, std::move(setup));
        std::printf("devsim: virtual COM printer at %s -> %s\n", printer.nodePath().c_str(),
                    printer.ptyPath().c_str());
        std::printf("devsim: PRINTERMGR_DEV=%s\n", printer.devRoot().c_str());
        std::fflush(stdout);
        int sig = 0;
        // After the signal the printer is still alive, so its log can be reported before it is
        // destroyed at the end of the block.
        sigwait(&stopSignals, &sig);
        for (const auto& entry : printer.printerLog())
            std::printf("devsim: %s\n", devsim::describe(entry).c_str());
        if (printer.switchedToPrinterClass()) std::printf("devsim: switched to printer class\n");
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"devsim: simulated printer modules for tests and demos"};
    std::string fleetPath;
    // Required unless a subcommand runs; checked after parsing, since CLI11
    // would ask for it before a subcommand too.
    app.add_option("--fleet", fleetPath, "fleet description (JSON)");
    UsbPrinterOptions usbOptions;
    CLI::App* usb = app.add_subcommand(
        "usb-printer", "simulated printer-class USB printers behind ptys in a fake sysfs tree");
    addUsbPrinterOptions(*usb, usbOptions);
    VirtualComOptions comOptions;
    CLI::App* com = app.add_subcommand(
        "virtual-com", "a simulated printer on a virtual COM port: a pty at ROOT/dev/ttyACMn");
    com->add_option("--root", comOptions.root, "directory for ROOT/dev (PRINTERMGR_DEV)")
        ->required();
    com->add_option("--index", comOptions.index, "n of ttyACMn (default: the lowest free)");
    addPrinterOptions(*com, comOptions.printerJson, comOptions.printerFaultsJson);
    std::string keyText;
    app.add_option("--login-key", keyText,
                   "login key of the LAN modules, 32 hex digits (default: the managers' key, "
                   "from mgr.ini when a site sets one)");
    std::string serialRoot;
    app.add_option("--serial-root", serialRoot,
                   "give every LAN module a serial side under this directory: a pty at "
                   "ROOT/dev/ttySn where \"$SYCS\" starts its loader (PRINTERMGR_DEV=ROOT/dev)");
    bool printLinks = false;
    app.add_flag("--print-links", printLinks,
                 "print each device's namespace, address and MAC, one per line, and exit "
                 "(for scripts that give every device a link of its own)");
    // Returns from main on a parse error or after --help.
    CLI11_PARSE(app, argc, argv);
    // A subcommand takes precedence; --fleet and the LAN options are then ignored.
    if (usb->parsed()) return serveUsbPrinters(usbOptions);
    if (com->parsed()) return serveVirtualCom(comOptions);
    if (fleetPath.empty()) {
        std::cerr << "--fleet is required\nRun with --help for more information.\n";
        return 106;  // CLI11's code for a missing required option
    }
    // Only reads the fleet file and serves nothing. An empty namespace or MAC prints as "-", so
    // each line keeps three fields.
    if (printLinks) {
        try {
            for (const auto& g : devsim::loadFleet(fleetPath))
                for (const auto& d : g.devices)
                    std::printf("%s %s %s\n", g.netns.empty() ? "-" : g.netns.c_str(),
                                ipv4TextNet(d.address).c_str(),
                                d.linkMac.empty() ? "-" : d.linkMac.c_str());
        } catch (const std::exception& e) {
            std::cerr << "devsim: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    // The simulated firmware shares the managers' key unless told otherwise,
    // so a site's mgr.ini holds for both.
    XteaKey loginKey{};
    // With no --login-key, the site settings supply the key, and their warnings are shown only in
    // this case.
    if (keyText.empty()) {
        loginKey = siteSettings().loginKey;
        for (const auto& w : siteSettingsWarnings()) std::cerr << "devsim: " << w << "\n";
    } else if (!parseXteaKey(keyText, loginKey)) {
        std::cerr << "devsim: --login-key needs exactly 32 hex digits\n";
        return 2;
    }

    // Blocked before FleetServer starts its serving threads, so only sigwait on this thread
    // receives the stop signals.
    const sigset_t stopSignals = blockStopSignals();

    try {
        // The fleet stays alive through sigwait and the reports below, and is destroyed when the
        // try block ends.
        const devsim::FleetServer fleet(devsim::loadFleet(fleetPath), loginKey, serialRoot);
        std::printf("devsim: serving %zu devices in %zu namespaces\n", fleet.deviceCount(),
                    fleet.groupCount());
        for (const auto& [address, loader] : fleet.serialLoaders())
            std::printf("devsim: serial loader of %s at %s -> %s (PRINTERMGR_DEV=%s)\n",
                        ipv4TextNet(address).c_str(), loader->nodePath().c_str(),
                        loader->ptyPath().c_str(), loader->devRoot().c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // The final state of each serial loader: its phase and what it stored.
        for (const auto& [address, loader] : fleet.serialLoaders())
            std::printf("devsim: serial loader of %s: %s, %zu image bytes in %zu blocks\n",
                        ipv4TextNet(address).c_str(), devsim::loaderPhaseName(loader->phase()),
                        loader->image().size(), loader->blocks().size());
        for (const auto* web : fleet.webImages()) {
            // The temporary string built in the printf arguments lives until the call returns, so
            // its c_str() stays valid for the print.
            const auto image = web->image();
            std::printf("devsim: web image of %s: %s after %zu \"$SYCN\"\n",
                        ipv4TextNet(web->address()).c_str(),
                        image ? (std::to_string(image->size()) + " bytes stored from " +
                                 web->requestedName())
                                    .c_str()
                              : "none stored",
                        web->armCount());
        }
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// mgrctl: every device operation of the manager programs, from a shell.
#include <CLI/CLI.hpp>

#include "cmd_fw.h"
#include "cmd_printer.h"
#include "cmd_web.h"
#include "cmd_wifi_adhoc.h"
#include "cmd_wifi_scan.h"
#include "commands.h"

// Builds the CLI11 command tree. Each command family binds to its own options struct, and after
// parsing main runs the first parsed leaf command and returns its exit code.
int main(int argc, char** argv) {
    CLI::App app{"mgrctl: find and set up printer network modules from the command line"};
    app.set_version_flag("--version", PRINTERMGR_VERSION);
    // Exactly one top-level command is required. Each family with leaves (lan, wifi, usb, printer,
    // fw, web) requires one of its own too, so a parsed leaf always exists.
    app.require_subcommand(1);

    HostipOptions hostip;
    auto* hostipCmd =
        app.add_subcommand("hostip", "list the host's IPv4 interfaces used for searches");
    hostipCmd->add_flag("--json", hostip.json, "machine-readable output");

    DiscoverOptions discover;
    auto* discoverCmd = app.add_subcommand("discover", "search for modules and list them");
    discoverCmd->add_option("--profile", discover.profile, "which program's search to run")
        ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr", "QXLanMgr"}));
    // The option is kept so dispatch can tell whether --ip was given, since an empty string cannot
    // show that.
    auto* ipOpt =
        discoverCmd->add_option("--ip", discover.ip, "search one address instead of broadcasting");
    discoverCmd->add_flag("--json", discover.json, "machine-readable output");
    discoverCmd->add_option("--time-scale", discover.timeScale, "stretch every wait by this factor")
        ->check(CLI::PositiveNumber);

    LanOptions lan;
    // The --set list lives outside LanOptions because runLanWrite takes it as a separate argument.
    std::vector<std::string> sets;
    auto* lanCmd = app.add_subcommand("lan", "LAN modules over their command port");
    lanCmd->require_subcommand(1);
    // read, write and reboot share one LanOptions. Only one of them is parsed per run, so they
    // never compete for the fields.
    auto addLanOptions = [&lan](CLI::App* cmd) {
        cmd->add_option("--ip", lan.ip, "the module's address")->required();
        cmd->add_option("--mac", lan.mac, "the module's MAC (00:90:E8:12:34:56)")->required();
        cmd->add_option("--login-key", lan.loginKey, "login key, 32 hex digits");
        cmd->add_flag("--password-stdin", lan.passwordStdin, "read the login password from stdin");
        cmd->add_flag("--no-la", lan.noLa, "leave out the ping (LA) setting, as -o does");
        cmd->add_flag("--json", lan.json, "machine-readable output");
        cmd->add_option("--time-scale", lan.timeScale, "stretch every wait by this factor")
            ->check(CLI::PositiveNumber);
    };
    auto* lanRead = lanCmd->add_subcommand("read", "read every setting of a module");
    auto* lanWrite = lanCmd->add_subcommand("write", "change settings and restart the module");
    auto* lanReboot = lanCmd->add_subcommand("reboot", "restart a module");
    for (auto* cmd : {lanRead, lanWrite, lanReboot}) addLanOptions(cmd);
    // Only write takes --set. Each occurrence adds one CODE=VALUE string.
    lanWrite->add_option("--set", sets, "CODE=VALUE, e.g. BN=Kitchen (repeatable)");

    WifiOptions wifi;
    auto* wifiCmd = app.add_subcommand("wifi", "Wi-Fi modules' settings over UDP");
    wifiCmd->require_subcommand(1);
    // write and export share one WifiOptions and the same --ip, --profile, --set, --key-stdin and
    // --time-scale options.
    auto addWifiOptions = [&wifi](CLI::App* cmd) {
        cmd->add_option("--ip", wifi.ip, "the module's address")->required();
        cmd->add_option("--profile", wifi.profile,
                        "which program's search, window rules and write to follow")
            ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr"}));
        cmd->add_option("--set", wifi.sets,
                        "FIELD=VALUE, field names as in discover --json, e.g. SSID=Office "
                        "(repeatable)")
            ->allow_extra_args(false);  // one value each, so FILE is not taken for one
        // Only Key and WPAPSK are accepted. Their values are read later from standard input and
        // never from the command line.
        cmd->add_option("--key-stdin", wifi.keyStdin,
                        "read the value of this key field from standard input (a terminal is "
                        "asked without echo)")
            ->check(CLI::IsMember({"Key", "WPAPSK"}));
        cmd->add_option("--time-scale", wifi.timeScale, "stretch every wait by this factor")
            ->check(CLI::PositiveNumber);
    };
    auto* wifiWrite =
        wifiCmd->add_subcommand("write", "change settings and save them to the module");
    auto* wifiExport =
        wifiCmd->add_subcommand("export", "write the module's settings to a configuration file");
    for (auto* cmd : {wifiWrite, wifiExport}) addWifiOptions(cmd);
    // --json, --cross-subnet and --verify exist only on write. export has --force and its FILE
    // instead.
    wifiWrite->add_flag("--json", wifi.json, "machine-readable output");
    wifiWrite->add_flag("--cross-subnet", wifi.crossSubnet,
                        "mgr: reach a printer on another subnet through a host route and an ARP "
                        "entry first");
    wifiWrite->add_flag("--verify", wifi.verify,
                        "search the module again until it answers with the written settings");
    wifiExport->add_flag("--force", wifi.force, "overwrite an existing file");
    // FILE is positional and required. Without allow_extra_args(false) on --set, it could be
    // swallowed as a --set value.
    wifiExport->add_option("FILE", wifi.file, "the configuration file (256 bytes, mode 0600)")
        ->required();
    // scan has its own options struct and takes no --ip or --profile.
    WifiScanOptions wifiScan;
    auto* wifiScanCmd = wifiCmd->add_subcommand(
        "scan", "list the Wi-Fi networks this PC sees, strongest first (NetworkManager)");
    wifiScanCmd->add_flag("--json", wifiScan.json, "machine-readable output");
    wifiScanCmd
        ->add_option("--time-scale", wifiScan.timeScale, "stretch the scan wait by this factor")
        ->check(CLI::PositiveNumber);
    // adhoc and restore share one WifiAdhocOptions. runWifiRestore reads only its json field.
    WifiAdhocOptions adhoc;
    auto* wifiAdhocCmd = wifiCmd->add_subcommand(
        "adhoc", "switch this PC's Wi-Fi onto a printer's ad-hoc network and ping the printer");
    wifiAdhocCmd->add_option("--ssid", adhoc.ssid, "the printer's ad-hoc network")->required();
    wifiAdhocCmd->add_option("--target", adhoc.target, "the printer's address")->required();
    wifiAdhocCmd->add_option("--host", adhoc.host,
                             "this PC's address there (default: the printer's network, .33)");
    wifiAdhocCmd->add_flag("--wep-key-stdin", adhoc.wepKeyStdin,
                           "WEP: read the key from standard input (a terminal is asked without "
                           "echo); without it the network is open");
    auto* wifiRestoreCmd = wifiCmd->add_subcommand(
        "restore", "bring this PC's Wi-Fi back to the settings saved by wifi adhoc");
    // --json on both commands writes the same flag.
    for (auto* cmd : {wifiAdhocCmd, wifiRestoreCmd})
        cmd->add_flag("--json", adhoc.json, "machine-readable output");
    // Only adhoc takes --time-scale, which scales the ping timing.
    wifiAdhocCmd
        ->add_option("--time-scale", adhoc.timeScale, "stretch the pings' pace by this factor")
        ->check(CLI::PositiveNumber);

    UsbOptions usb;
    auto* usbCmd = app.add_subcommand("usb", "printers attached by USB (printer class)");
    usbCmd->require_subcommand(1);
    auto* usbRead = usbCmd->add_subcommand("read", "read the printer's network settings");
    auto* usbLink = usbCmd->add_subcommand("link", "show whether the printer's network is up");
    auto* usbWrite = usbCmd->add_subcommand(
        "write", "change the printer's network settings, then validate them and check the link");
    // read, link and write share --model and --time-scale, bound to one UsbOptions.
    for (auto* cmd : {usbRead, usbLink, usbWrite}) {
        cmd->add_option("--model", usb.model, "the printer model, e.g. QX4200 (default: any)");
        cmd->add_option("--time-scale", usb.timeScale, "stretch every wait by this factor")
            ->check(CLI::PositiveNumber);
    }
    // Only read takes --profile. link and write keep the default "mgr".
    usbRead->add_option("--profile", usb.profile, "which program's read to follow")
        ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr"}));
    usbRead->add_flag("--json", usb.json, "machine-readable output");
    // --set and --key-stdin exist only on write.
    usbWrite
        ->add_option("--set", usb.sets,
                     "FIELD=VALUE, field names as in discover --json, e.g. SSID=Office "
                     "(repeatable)")
        ->allow_extra_args(false);
    usbWrite
        ->add_option("--key-stdin", usb.keyStdin,
                     "read the value of this key field from standard input (a terminal is asked "
                     "without echo)")
        ->check(CLI::IsMember({"Key", "WPAPSK"}));
    usbWrite->add_flag("--json", usb.json, "machine-readable output");

    PrinterOptions printer;
    auto* printerCmd = app.add_subcommand(
        "printer", "the printer's software switches, information and language settings");
    printerCmd->require_subcommand(1);
    auto* printerRead = printerCmd->add_subcommand("read", "read every switch and value");
    auto* printerWrite = printerCmd->add_subcommand(
        "write", "read every value, change the --set ones and write the switches back");
    for (auto* cmd : {printerRead, printerWrite}) {
        // For read and write, --usb and --ip exclude each other. --model and --profile are
        // accepted only together with --usb.
        auto* usbFlag = cmd->add_flag("--usb", printer.usb, "the printer attached by USB");
        auto* ip = cmd->add_option("--ip", printer.ip,
                                   "the Wi-Fi module's address: its printer port 9100");
        usbFlag->excludes(ip);
        cmd->add_option("--model", printer.model, "USB: the printer model, e.g. KT410")
            ->needs(usbFlag);
        cmd->add_option("--profile", printer.profile,
                        "USB: whose window to follow: KT41WMgr (50 ms pauses) or mgr (500 ms)")
            ->check(CLI::IsMember({"KT41WMgr", "mgr"}))
            ->needs(usbFlag);
        cmd->add_flag("--json", printer.json, "machine-readable output");
    }
    // The option is required, so `printer write` with no --set is refused by the parser.
    printerWrite
        ->add_option("--set", printer.sets,
                     "SW1=5 (a bank, 0-255), SW1-5=OFF (a switch), CodePage=19, CharSet=15, "
                     "Density=2, Font8x16=1 (repeatable)")
        ->allow_extra_args(false)
        ->required();
    auto* printerEthernet = printerCmd->add_subcommand(
        "switch-ethernet", "mgr: switch a QX3100X or QX5400 on USB to its Ethernet interface");
    // switch-ethernet takes a model but no --usb flag or --ip option.
    printerEthernet->add_option("--model", printer.model,
                                "QX3100X or QX5400 (default: the one found)");
    auto* printerClass = printerCmd->add_subcommand(
        "switch-printer-class",
        "switch a printer in virtual-COM mode back to the USB printer class");
    // switch-printer-class takes only the serial port. It is also left out of the --time-scale
    // loop below.
    printerClass
        ->add_option("--port", printer.port, "its serial port: /dev/ttyACM0, ttyACM0 or COM3")
        ->required();
    // These three printer commands share one --time-scale, bound to printer.timeScale.
    for (auto* cmd : {printerRead, printerWrite, printerEthernet})
        cmd->add_option("--time-scale", printer.timeScale, "stretch every wait by this factor")
            ->check(CLI::PositiveNumber);

    FwOptions fw;
    auto* fwCmd = app.add_subcommand("fw", "LAN modules' firmware through their serial loader");
    fwCmd->require_subcommand(1);
    auto* fwUpgrade = fwCmd->add_subcommand(
        "upgrade", "start the module's serial loader over the network and send it the image");
    fwUpgrade->add_option("--ip", fw.ip, "the module's address")->required();
    fwUpgrade->add_option("--mac", fw.mac, "the module's MAC (00:90:E8:12:34:56)")->required();
    fwUpgrade
        ->add_option("--port", fw.port,
                     "the serial port wired to the module: /dev/ttyS0, ttyUSB0 or COM1")
        ->required();
    fwUpgrade->add_option("--file", fw.file, "the firmware image (.aff)")->required();
    fwUpgrade->add_flag("--password-stdin", fw.passwordStdin, "read the login password from stdin");
    fwUpgrade->add_option("--login-key", fw.loginKey, "login key, 32 hex digits");
    // --profile is limited to the three listed programs. It decides the checks, line speed and
    // login used for the upgrade.
    fwUpgrade
        ->add_option("--profile", fw.profile,
                     "whose checks, line speed (19200 or 115200) and login to follow")
        ->check(CLI::IsMember({"QXLanMgr", "KT41WMgr", "QX41WMgr"}));
    fwUpgrade->add_option("--time-scale", fw.timeScale, "stretch every wait by this factor")
        ->check(CLI::PositiveNumber);

    WebConvertOptions webConvert;
    WebUploadOptions webUpload;
    auto* webCmd = app.add_subcommand("web", "LAN modules' web pages: convert and upload");
    webCmd->require_subcommand(1);
    auto* webConvertCmd =
        webCmd->add_subcommand("convert", "turn a directory of pages into a web image");
    // Both positionals are required, source directory first and output image second.
    webConvertCmd->add_option("SRC_DIR", webConvert.sourceDir, "the pages' directory")->required();
    webConvertCmd->add_option("OUT", webConvert.output, "the web image to write (.anf)")
        ->required();
    webConvertCmd->add_flag("--json", webConvert.json, "machine-readable output");
    auto* webUploadCmd = webCmd->add_subcommand("upload", "send a web image to a module over TFTP");
    webUploadCmd->add_option("--ip", webUpload.ip, "the module's address")->required();
    webUploadCmd->add_option("--mac", webUpload.mac, "the module's MAC (00:90:E8:12:34:56)")
        ->required();
    webUploadCmd->add_option("FILE", webUpload.file, "the web image (.anf)")->required();
    webUploadCmd->add_flag("--password-stdin", webUpload.passwordStdin,
                           "read the login password from stdin");
    webUploadCmd->add_option("--login-key", webUpload.loginKey, "login key, 32 hex digits");
    webUploadCmd
        ->add_option("--time-scale", webUpload.timeScale, "stretch every wait by this factor")
        ->check(CLI::PositiveNumber);

    // On a parse error, --help or --version, CLI11_PARSE returns from main with CLI11's exit code
    // before any command runs.
    CLI11_PARSE(app, argc, argv);
    // Only leaf commands are tested. Their order does not matter, because the parser accepts one
    // leaf per run.
    if (webConvertCmd->parsed()) return runWebConvert(webConvert);
    if (webUploadCmd->parsed()) return runWebUpload(webUpload);
    if (fwUpgrade->parsed()) return runFwUpgrade(fw);
    if (printerRead->parsed()) return runPrinterRead(printer);
    if (printerWrite->parsed()) return runPrinterWrite(printer);
    if (printerEthernet->parsed()) return runPrinterSwitchEthernet(printer);
    if (printerClass->parsed()) return runPrinterSwitchPrinterClass(printer);
    if (usbRead->parsed()) return runUsbRead(usb);
    if (usbLink->parsed()) return runUsbLink(usb);
    if (usbWrite->parsed()) return runUsbWrite(usb);
    if (wifiScanCmd->parsed()) return runWifiScan(wifiScan);
    if (wifiAdhocCmd->parsed()) return runWifiAdhoc(adhoc);
    if (wifiRestoreCmd->parsed()) return runWifiRestore(adhoc);
    if (wifiWrite->parsed()) {
        // This rule spans two options, so it is checked after parsing. It returns 2, the same
        // value as kExitUsage.
        if (wifi.crossSubnet && wifi.profile != "mgr") {
            std::cerr << "--cross-subnet is mgr's save: give --profile mgr\n";
            return 2;
        }
        // The mgr profile goes to mgr's settings-window save. KT41WMgr and QX41WMgr go to
        // runWifiWrite.
        return wifi.profile == "mgr" ? runMgrNetworkWrite(wifi) : runWifiWrite(wifi);
    }
    // WifiOptions defaults the profile to KT41WMgr, so count() is what tells an absent --profile
    // from an explicit one. Only the absent case is switched to QX41WMgr.
    if (wifiExport->parsed()) {
        // Only QX41WMgr exports; its search finds the modules it can export.
        if (wifiExport->get_option("--profile")->count() == 0) wifi.profile = "QX41WMgr";
        return runWifiExport(wifi);
    }
    if (lanRead->parsed()) return runLanRead(lan);
    if (lanWrite->parsed()) return runLanWrite(lan, sets);
    if (lanReboot->parsed()) return runLanReboot(lan);
    if (hostipCmd->parsed()) return runHostip(hostip);
    if (discoverCmd->parsed()) {
        // ipGiven comes from the option's count, so even `--ip ""` counts as a search of one
        // address.
        discover.ipGiven = ipOpt->count() > 0;
        return runDiscover(discover);
    }
    // This is reached only when no dispatch branch matched a parsed command.
    return 2;
}

// mgrctl: every device operation of the manager programs, from a shell.
#include <CLI/CLI.hpp>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"mgrctl: find and set up printer network modules from the command line"};
    app.require_subcommand(1);

    HostipOptions hostip;
    auto* hostipCmd =
        app.add_subcommand("hostip", "list the host's IPv4 interfaces used for searches");
    hostipCmd->add_flag("--json", hostip.json, "machine-readable output");

    DiscoverOptions discover;
    auto* discoverCmd = app.add_subcommand("discover", "search for modules and list them");
    discoverCmd->add_option("--profile", discover.profile, "which program's search to run")
        ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr", "QXLanMgr"}));
    auto* ipOpt =
        discoverCmd->add_option("--ip", discover.ip, "search one address instead of broadcasting");
    discoverCmd->add_flag("--json", discover.json, "machine-readable output");
    discoverCmd->add_option("--time-scale", discover.timeScale, "stretch every wait by this factor")
        ->check(CLI::PositiveNumber);

    LanOptions lan;
    std::vector<std::string> sets;
    auto* lanCmd = app.add_subcommand("lan", "LAN modules over their command port");
    lanCmd->require_subcommand(1);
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
    lanWrite->add_option("--set", sets, "CODE=VALUE, e.g. BN=Kitchen (repeatable)");

    WifiOptions wifi;
    auto* wifiCmd = app.add_subcommand("wifi", "Wi-Fi modules' settings over UDP");
    wifiCmd->require_subcommand(1);
    auto addWifiOptions = [&wifi](CLI::App* cmd) {
        cmd->add_option("--ip", wifi.ip, "the module's address")->required();
        cmd->add_option("--profile", wifi.profile,
                        "which program's search, window rules and write to follow")
            ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr"}));
        cmd->add_option("--set", wifi.sets,
                        "FIELD=VALUE, field names as in discover --json, e.g. SSID=Office "
                        "(repeatable)")
            ->allow_extra_args(false);  // one value each, so FILE is not taken for one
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
    wifiWrite->add_flag("--json", wifi.json, "machine-readable output");
    wifiWrite->add_flag("--cross-subnet", wifi.crossSubnet,
                        "mgr: reach a printer on another subnet through a host route and an ARP "
                        "entry first");
    wifiWrite->add_flag("--verify", wifi.verify,
                        "search the module again until it answers with the written settings");
    wifiExport->add_flag("--force", wifi.force, "overwrite an existing file");
    wifiExport->add_option("FILE", wifi.file, "the configuration file (256 bytes, mode 0600)")
        ->required();

    UsbOptions usb;
    auto* usbCmd = app.add_subcommand("usb", "printers attached by USB (printer class)");
    usbCmd->require_subcommand(1);
    auto* usbRead = usbCmd->add_subcommand("read", "read the printer's network settings");
    auto* usbLink = usbCmd->add_subcommand("link", "show whether the printer's network is up");
    auto* usbWrite = usbCmd->add_subcommand(
        "write", "change the printer's network settings, then validate them and check the link");
    for (auto* cmd : {usbRead, usbLink, usbWrite}) {
        cmd->add_option("--model", usb.model, "the printer model, e.g. QX4200 (default: any)");
        cmd->add_option("--time-scale", usb.timeScale, "stretch every wait by this factor")
            ->check(CLI::PositiveNumber);
    }
    usbRead->add_option("--profile", usb.profile, "which program's read to follow")
        ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr"}));
    usbRead->add_flag("--json", usb.json, "machine-readable output");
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

    CLI11_PARSE(app, argc, argv);
    if (usbRead->parsed()) return runUsbRead(usb);
    if (usbLink->parsed()) return runUsbLink(usb);
    if (usbWrite->parsed()) return runUsbWrite(usb);
    if (wifiWrite->parsed()) {
        if (wifi.crossSubnet && wifi.profile != "mgr") {
            std::cerr << "--cross-subnet is mgr's save: give --profile mgr\n";
            return 2;
        }
        return wifi.profile == "mgr" ? runMgrNetworkWrite(wifi) : runWifiWrite(wifi);
    }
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
        discover.ipGiven = ipOpt->count() > 0;
        return runDiscover(discover);
    }
    return 2;
}

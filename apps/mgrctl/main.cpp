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

    CLI11_PARSE(app, argc, argv);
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

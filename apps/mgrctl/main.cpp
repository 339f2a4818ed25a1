// mgrctl: every device operation of the manager programs, from a shell.
#include <CLI/CLI.hpp>

#include "apps/mgrctl/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"mgrctl: find and set up printer network modules from the command line"};
    app.require_subcommand(1);

    HostipOptions hostip;
    auto* hostipCmd = app.add_subcommand("hostip", "list the host's IPv4 interfaces used for searches");
    hostipCmd->add_flag("--json", hostip.json, "machine-readable output");

    DiscoverOptions discover;
    auto* discoverCmd = app.add_subcommand("discover", "search for modules and list them");
    discoverCmd->add_option("--profile", discover.profile, "which program's search to run")
        ->check(CLI::IsMember({"mgr", "KT41WMgr", "QX41WMgr", "QXLanMgr"}));
    auto* ipOpt = discoverCmd->add_option("--ip", discover.ip, "search one address instead of broadcasting");
    discoverCmd->add_flag("--json", discover.json, "machine-readable output");
    discoverCmd->add_option("--time-scale", discover.timeScale, "stretch every wait by this factor")
        ->check(CLI::PositiveNumber);

    CLI11_PARSE(app, argc, argv);
    if (hostipCmd->parsed()) return runHostip(hostip);
    if (discoverCmd->parsed()) {
        discover.ipGiven = ipOpt->count() > 0;
        return runDiscover(discover);
    }
    return 2;
}

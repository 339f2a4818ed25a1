// The devsim program serving a fleet file, found by mgrctl: the two programs
// the demo runs, end to end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "net/unique_fd.h"
#include "tests/netlab/netlab.h"

// The process environment, passed to posix_spawn so devsim inherits the test's environment.
extern char** environ;

namespace {

// devsim started in the background; stopped and reaped when it goes.
class Devsim {
  public:
    explicit Devsim(const std::string& fleetFile) {
        int fds[2];
        // O_CLOEXEC keeps both ends out of the child except as duplicated onto its stdout and
        // stderr, so the pipe reaches end of file once devsim's copies close.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        out_.reset(fds[0]);
        // The write end is needed only until the spawn; writeEnd owns it for the rest of the
        // constructor.
        UniqueFd writeEnd(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both stdout and stderr go into the pipe, so waitUntilServing sees devsim's errors as
        // well as its serving line.
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
        const char* argv[] = {DEVSIM_PATH, "--fleet", fleetFile.c_str(), nullptr};
        const int rc =
            posix_spawn(&pid_, DEVSIM_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Throwing here means the destructor never runs, so no signal goes to a process that was
        // not started.
        if (rc != 0) throw std::runtime_error("cannot start devsim");
    }
    // SIGTERM followed by a blocking waitpid, so the child is reaped before the test ends.
    ~Devsim() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // Everything devsim printed until it said it is serving (or gave up).
    std::string waitUntilServing() {
        std::string text;
        char buf[256];
        pollfd p{out_.get(), POLLIN, 0};
        // Reads until the first newline, each poll waiting at most 5 s; a timeout, end of file or
        // read error ends the loop and returns whatever arrived.
        while (text.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
            const ssize_t n = read(out_.get(), buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

  private:
    UniqueFd out_;
    pid_t pid_ = -1;
};

TEST(DevsimProgram, ServesAFleetFileThatMgrctlFinds) {
    NetLab lab;
    auto& fleetNs = lab.addDevice("fleet");
    // The host and a fleet namespace share one link; the fleet side carries all three device
    // addresses on d0.
    lab.link(lab.host(), "h0", fleetNs, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    for (const char* a : {"198.51.100.20/24", "198.51.100.21/24", "198.51.100.40/24"})
        lab.addAddress(fleetNs, "d0", a);

    // The pid in the file name keeps concurrent test runs from sharing one fleet file.
    const auto file =
        std::filesystem::temp_directory_path() / ("fleet-" + std::to_string(getpid()) + ".json");
    nlohmann::json fleet = {{"devices", nlohmann::json::array()}};
    // Appends a Wi-Fi device in the fleet namespace with the given generation, layout and record
    // fields.
    auto wifi = [&](const char* address, const char* generation, const char* layout,
                    const char* model, const char* mac, const char* version) {
        fleet["devices"].push_back(
            {{"netns", fleetNs.path()},
             {"address", address},
             {"kind", "wifi"},
             {"generation", generation},
             {"layout", layout},
             {"record", {{"ModelName", model}, {"MacAddress", mac}, {"ModuleVersion", version}}}});
    };
    // The record's firmware version decides its layout: newer modules carry one,
    // old ones none.
    wifi("198.51.100.20", "framed", "new", "KT_WIFI_PRINTER", "00:11:22:33:44:01", "1.4.0");
    wifi("198.51.100.21", "old", "old", "QX_WIFI_IFBOARD", "00:11:22:33:44:02", "");
    // A LAN module, described by MAC, name and model code instead of a record.
    fleet["devices"].push_back({{"netns", fleetNs.path()},
                                {"address", "198.51.100.40"},
                                {"kind", "lan"},
                                {"mac", "00:90:E8:00:00:07"},
                                {"name", "Bar"},
                                {"modelCode", "0A99"}});
    // The temporary stream is flushed and closed at the end of the statement, before devsim reads
    // the file.
    std::ofstream(file) << fleet.dump();

    Devsim devsim(file.string());
    // The exact line confirms devsim loaded all three devices into the single namespace before any
    // search runs.
    ASSERT_EQ(devsim.waitUntilServing(), "devsim: serving 3 devices in 1 namespaces\n");

    struct Case {
        const char* profile;
        std::set<std::string> macs;
    };
    // Each profile finds only its own kinds: QX41WMgr the old QX module, QXLanMgr the LAN module,
    // and mgr both Wi-Fi modules but not the LAN one.
    for (const Case& c :
         {Case{"QX41WMgr", {"00:11:22:33:44:02"}}, Case{"QXLanMgr", {"00:90:E8:00:00:07"}},
          Case{"mgr", {"00:11:22:33:44:01", "00:11:22:33:44:02"}}}) {
        // A time scale of 0.05 shortens mgrctl's search; its JSON output is a list of rows, each
        // with a MacAddress.
        const auto r = lab.run(lab.host(), {MGRCTL_PATH, "discover", "--json", "--profile",
                                            c.profile, "--time-scale", "0.05"});
        ASSERT_EQ(r.status, 0) << r.output;
        std::set<std::string> macs;
        for (const auto& row : nlohmann::json::parse(r.output)) macs.insert(row.at("MacAddress"));
        EXPECT_EQ(macs, c.macs) << c.profile;
    }
    std::filesystem::remove(file);
}

}  // namespace

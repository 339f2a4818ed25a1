// The whole upgrade: the worker logs in to a command port played in a lab
// namespace, starts the loader with "$SYCS" and sends the image to a loader
// played on a pty.

#include "firmware/firmware_upgrader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/firmware/command_port_fixture.h"
#include "tests/firmware/fake_loader_fixture.h"
#include "tests/netlab/netlab.h"
#include "tests/serial/pty_pair.h"

namespace fs = std::filesystem;

namespace {

// The same key goes to the upgrader and to loginCommand, so the expected first command is
// encrypted exactly as the worker encrypts it.
const XteaKey kKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
// On another subnet than the PC: only the worker's own route reaches it.
constexpr const char* kModuleIp = "203.0.113.40";
// Set on the module's interface and passed in the job, so the worker knows the module's hardware
// address. leftovers() later checks that the PC's neighbour table holds no entry for the module's
// address.
constexpr const char* kModuleMac = "02:90:E8:00:00:41";

// Asks the worker to stop once it reports the given progress text.
class StopAtMessage : public ProgressSink {
  public:
    // Matches the whole message text only, so "downloading...3/20 package" stops the worker at
    // block 3 but not at block 13 or 30.
    explicit StopAtMessage(std::string text) : text_(std::move(text)) {}
    void message(const std::string& text) override {
        if (text == text_) stop.request_stop();
    }
    // Counting and position calls are ignored; only message text can trigger the stop.
    void step() override {}
    void stepBy(int) override {}
    void position(int) override {}
    void close() override {}

    // With no state, request_stop does nothing until the test copies the context's stop_source in.
    // After that, both objects share one stop state.
    std::stop_source stop{std::nostopstate};  // shares the worker's

  private:
    std::string text_;
};

struct UpgradeLab {
    // Members start in declaration order: pty before loader, because the loader needs the pty
    // master, and both before port. The port's callback is the only thing that starts the fake
    // loader. The default 129 bytes make two blocks, the second holding one real byte.
    explicit UpgradeLab(bool acceptsLogin, std::size_t imageSize = 129)
        : loader(pty.master(), {.nakDelay = std::chrono::milliseconds(300)}),
          port(acceptsLogin, [this] { loader.start(); }) {
        moduleNs = &lab.addDevice("module");
        lab.link(lab.host(), "h0", *moduleNs, "d0");
        lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
        lab.setMac(*moduleNs, "d0", kModuleMac);
        lab.addAddress(*moduleNs, "d0", std::string(kModuleIp) + "/24");
        lab.addRoute(*moduleNs, {"198.51.100.0/24", "dev", "d0"});
        // listen runs to completion inside the namespace before the server thread starts, so the
        // socket is bound before any upgrade tries to connect.
        lab.runIn(*moduleNs, [this] { port.listen(); });
        server = lab.spawn(*moduleNs, [this](std::stop_token st) { port.serve(st); });

        image.resize(imageSize);
        // The value wraps to a byte, e.g. i = 20 gives 260, stored as 4. Different blocks
        // therefore hold different bytes, and a misplaced block shows up in the compare.
        for (std::size_t i = 0; i < imageSize; ++i) image[i] = static_cast<std::uint8_t>(i * 13);
        // The process id keeps parallel test processes that share TempDir off each other's image.
        file = fs::path(::testing::TempDir()) / ("upgrade_" + std::to_string(::getpid()) + ".aff");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    ~UpgradeLab() { fs::remove(file); }

    DeviceJob job(const std::string& password = "") const {
        return {pty.slave(), kModuleIp, kModuleMac, password, file.string()};
    }
    // loader.finish() comes after run, so record() sees everything the worker sent.
    FirmwareUpgradeResult run(Deliverable program, const DeviceJob& job, WorkerContext& ctx) {
        const HostAddressTable hosts = labHostAddresses();
        FirmwareUpgrader upgrader(hosts, routes, job, kKey, upgradeProfile(program),
                                  FirmwareTiming{}.scaled(0.1), LanTiming{}.scaled(0.05), "/dev");
        const FirmwareUpgradeResult r = upgrader.run(ctx);
        loader.finish();
        return r;
    }
    // What the PC's routing and neighbour tables still hold for the module.
    std::string leftovers() {
        return lab.check(lab.host(), {"ip", "route", "show", std::string(kModuleIp) + "/32"}) +
               lab.check(lab.host(), {"ip", "neigh", "show", kModuleIp});
    }

    PtyPair pty;
    FakeLoader loader;
    FakeCommandPort port;
    NetLab lab;
    NetLab::Ns* moduleNs = nullptr;
    // Declared after lab and port, so it is destroyed first. The jthread requests stop and joins
    // before the port and namespaces go away.
    std::jthread server;
    NetRoutes routes{{true, {}, {}}};
    std::vector<std::uint8_t> image;
    fs::path file;
};

// ctx is declared last, so the stop source, boxes and memo already exist when it is built. Posted
// functions run at once on the calling thread.
struct ContextFor {
    explicit ContextFor(ProgressSink& progress)
        : ctx{stop.get_token(),
              progress,
              [this](const std::string& l) { memo.push_back(l); },
              boxes,
              [](const std::function<void()>& fn) { fn(); },
              [] {}} {}
    std::stop_source stop;
    RecordingMessageBoxes boxes;
    std::vector<std::string> memo;
    WorkerContext ctx;
};

struct LoginCase {
    const char* name;
    Deliverable program;
    bool acceptsLogin;
    FirmwareUpgradeResult result;
    // false expects the bare "$LOG" even though the job carries a password.
    bool sendsPassword;  // else the bare "$LOG"
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class UpgradeLogin : public ::testing::TestWithParam<LoginCase> {};

}  // namespace

TEST_P(UpgradeLogin, StartsTheLoaderOnlyAfterALogin) {
    const LoginCase& c = GetParam();
    UpgradeLab l(c.acceptsLogin);
    NullProgress progress;
    ContextFor tc(progress);
    ASSERT_TRUE(l.pty.ok());

    // Every case gives the job the password "s3cret". Whether it is sent depends on the program.
    EXPECT_EQ(l.run(c.program, l.job("s3cret"), tc.ctx), c.result);

    const auto commands = l.port.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], c.sendsPassword ? loginCommand("s3cret", kKey) : "$LOG\r\n");
    const FakeLoader::Record rec = l.loader.record();
    if (c.result == FirmwareUpgradeResult::Ok) {
        // A successful run sends exactly two commands: the login and then "$SYCS".
        EXPECT_EQ(commands, (std::vector<std::string>{commands[0], "$SYCS\r\n"}));
        auto padded = l.image;
        // 129 bytes fill two 128-byte blocks, so the loader holds 256 bytes, the last 127 of them
        // kXmodemPad.
        padded.resize(256, kXmodemPad);
        EXPECT_TRUE(rec.image == padded);
        EXPECT_TRUE(rec.gotFinalKey);
    } else {
        EXPECT_EQ(commands.size(), 1u) << "no \"$SYCS\" after a refused login";
        EXPECT_EQ(rec.received, "");
    }
    // eventually polls, since the server notices the close only after the worker has returned.
    EXPECT_TRUE(eventually([&] { return l.port.peerClosed(); })) << "socket left open";
    EXPECT_EQ(l.leftovers(), "");
    // Reopening succeeds only if the upgrader released the pty; a port still held is refused with
    // EBUSY.
    EXPECT_TRUE(LoaderPort::open(l.pty.slave(), 19200, "/dev")) << "port left open";
}

INSTANTIATE_TEST_SUITE_P(Programs, UpgradeLogin,
                         ::testing::Values(LoginCase{"LanManager", Deliverable::QXLanMgr, true,
                                                     FirmwareUpgradeResult::Ok, true},
                                           LoginCase{"WifiManagerSendsNoPassword",
                                                     Deliverable::KT41WMgr, true,
                                                     FirmwareUpgradeResult::Ok, false},
                                           LoginCase{"Refused", Deliverable::QXLanMgr, false,
                                                     FirmwareUpgradeResult::LoginRefused, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareUpgrader, StopMidTransferReleasesEverything) {
    // 20 × 128 = 2560 bytes: exactly 20 blocks, none padded.
    UpgradeLab l(true, 20 * 128);
    StopAtMessage progress("downloading...3/20 package");
    ContextFor tc(progress);
    // Copying the context's source makes the sink's request_stop stop the worker's token.
    progress.stop = tc.stop;

    EXPECT_EQ(l.run(Deliverable::QXLanMgr, l.job(), tc.ctx), FirmwareUpgradeResult::Stopped);
    EXPECT_EQ(resultMessage(FirmwareUpgradeResult::Stopped), "user canceled");

    const FakeLoader::Record rec = l.loader.record();
    // The stop is asked for at block 3, but blocks already under way may still arrive. The loader
    // must never reach the 20th block or see EOT.
    EXPECT_GE(rec.blocks, 3);
    EXPECT_LT(rec.blocks, 20);
    EXPECT_FALSE(rec.gotEot);
    EXPECT_TRUE(eventually([&] { return l.port.peerClosed(); })) << "socket left open";
    EXPECT_EQ(l.leftovers(), "");
    EXPECT_TRUE(LoaderPort::open(l.pty.slave(), 19200, "/dev")) << "port left open";
}

TEST(FirmwareUpgrader, PortAndFileAreCheckedBeforeTheModuleIsContacted) {
    UpgradeLab l(true);
    NullProgress progress;
    ContextFor tc(progress);
    auto noPort = l.job();
    noPort.comPort = "/dev/nonexistent-tty";
    // The job's device name does not exist, so the run ends with PortFailed.
    EXPECT_EQ(l.run(Deliverable::QXLanMgr, noPort, tc.ctx), FirmwareUpgradeResult::PortFailed);
    auto emptyFile = l.job();
    emptyFile.filePath = l.file.string() + ".empty";
    // Creates a zero-length image, which the upgrader rejects as FileFailed.
    std::ofstream(emptyFile.filePath).close();
    EXPECT_EQ(l.run(Deliverable::QXLanMgr, emptyFile, tc.ctx), FirmwareUpgradeResult::FileFailed);
    fs::remove(emptyFile.filePath);
    // Neither run sent a single command, so both checks happen before any contact with the module.
    EXPECT_TRUE(l.port.commands().empty());
}

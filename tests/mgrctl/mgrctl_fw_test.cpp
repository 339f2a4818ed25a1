// mgrctl fw upgrade as a program: it logs in to a command port played in a lab
// namespace, starts the loader with "$SYCS" and sends the image to a loader
// played on a pty.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "devsim/lan_module_server.h"
#include "devsim/module_serial_loader.h"
#include "devsim/simulated_device.h"
#include "firmware/firmware_file.h"
#include "firmware/xmodem_sender.h"
#include "lan/login_code.h"
#include "net/unique_fd.h"
#include "tests/firmware/command_port_fixture.h"
#include "tests/firmware/fake_loader_fixture.h"
#include "tests/netlab/netlab.h"
#include "tests/serial/pty_pair.h"

namespace fs = std::filesystem;

namespace {

const char* const kKeyHex = "0123456789abcdeffedcba9876543210";
const XteaKey kKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
// On another subnet than the PC: only mgrctl's own host route reaches it.
constexpr const char* kModuleIp = "203.0.113.40";
constexpr const char* kModuleMac = "02:90:E8:00:00:41";

// A firmware image of `size` bytes: the magic 55 AA F1, then a pattern.
std::vector<std::uint8_t> firmwareImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 7);
    std::copy(std::begin(kFirmwareMagic), std::end(kFirmwareMagic), image.begin());
    return image;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A directory of the test's own, removed with everything in it.
struct TempTree {
    explicit TempTree(const std::string& prefix)
        : path(fs::path(::testing::TempDir()) / (prefix + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const fs::path path;
};

class MgrctlFw : public ::testing::Test {
  protected:
    // The module answers its command port, and the loader starts on "$SYCS".
    void start(bool acceptsLogin, std::size_t imageSize = 129) {
        loader_ = std::make_unique<FakeLoader>(
            pty_.master(), FakeLoaderScript{.nakDelay = std::chrono::milliseconds(300)});
        port_ = std::make_unique<FakeCommandPort>(acceptsLogin, [this] { loader_->start(); });
        auto& ns = lab_.addDevice("module");
        lab_.link(lab_.host(), "h0", ns, "d0");
        lab_.addAddress(lab_.host(), "h0", "198.51.100.1/24");
        lab_.setMac(ns, "d0", kModuleMac);
        lab_.addAddress(ns, "d0", std::string(kModuleIp) + "/24");
        lab_.addRoute(ns, {"198.51.100.0/24", "dev", "d0"});
        lab_.runIn(ns, [this] { port_->listen(); });
        server_ = lab_.spawn(ns, [this](std::stop_token st) { port_->serve(st); });

        image_ = firmwareImage(imageSize);
        file_ = dir_ / "module.aff";
        writeFile(file_, image_);
    }

    void SetUp() override { ASSERT_TRUE(pty_.ok()); }

    // mgrctl fw upgrade with the module's address, MAC and key and fast
    // waits, on the loader's pty unless another port is named.
    std::vector<std::string> mgrctl(const std::vector<std::string>& extra,
                                    const std::string& portName = "") const {
        std::vector<std::string> argv{MGRCTL_PATH,
                                      "fw",
                                      "upgrade",
                                      "--ip",
                                      kModuleIp,
                                      "--mac",
                                      kModuleMac,
                                      "--login-key",
                                      kKeyHex,
                                      "--port",
                                      portName.empty() ? pty_.slave() : portName,
                                      "--time-scale",
                                      "0.1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Runs it in the PC's namespace behind `shellLine`, where "$0" is `first`
    // and "$@" is mgrctl's command line.
    CommandResult run(const std::string& shellLine, const std::string& first,
                      const std::vector<std::string>& mgrctlArgv) {
        std::vector<std::string> argv{"/bin/sh", "-c", shellLine, first};
        argv.insert(argv.end(), mgrctlArgv.begin(), mgrctlArgv.end());
        return lab_.run(lab_.host(), argv);
    }
    // With `stdinText` on its standard input.
    CommandResult upgrade(const std::vector<std::string>& extra, const std::string& stdinText = "",
                          const std::string& portName = "") {
        return run("printf '%s' \"$0\" | \"$@\"", stdinText, mgrctl(extra, portName));
    }

    // What the PC's routing and neighbour tables still hold for the module.
    std::string leftovers() {
        return lab_.check(lab_.host(), {"ip", "route", "show", std::string(kModuleIp) + "/32"}) +
               lab_.check(lab_.host(), {"ip", "neigh", "show", kModuleIp});
    }

    FakeLoader::Record loaderRecord() {
        loader_->finish();
        return loader_->record();
    }

    const TempTree tree_{"mgrctl_fw_"};
    const fs::path& dir_ = tree_.path;
    PtyPair pty_;
    std::unique_ptr<FakeLoader> loader_;
    std::unique_ptr<FakeCommandPort> port_;
    NetLab lab_;
    std::jthread server_;
    std::vector<std::uint8_t> image_;
    fs::path file_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(MgrctlFw, UpgradesThroughTheLoaderAndCountsPackages) {
    start(true, 20 * 128 - 5);
    const auto r = upgrade({"--file", file_.string(), "--password-stdin"}, "s3cret\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Upgrade firmware OK! \nDevice rebooting now! \n")) << r.output;
    EXPECT_FALSE(contains(r.output, "Broadcast search")) << "mgrctl offers no search";
    EXPECT_FALSE(contains(r.output, "s3cret"));

    EXPECT_EQ(port_->commands(),
              (std::vector<std::string>{loginCommand("s3cret", kKey), "$SYCS\r\n"}));
    const FakeLoader::Record rec = loaderRecord();
    auto padded = image_;
    padded.resize(20 * 128, kXmodemPad);
    EXPECT_TRUE(rec.image == padded);
    EXPECT_TRUE(rec.gotFinalKey);
    EXPECT_EQ(leftovers(), "");

    // Not a terminal: a line per tenth of the transfer, not one per block.
    for (const char* line : {"enter serial loader...\n", "downloading...1/20 package\n",
                             "downloading...2/20 package\n", "downloading...10/20 package\n",
                             "downloading...20/20 package\n"})
        EXPECT_TRUE(contains(r.output, line)) << line << " missing in\n" << r.output;
    EXPECT_FALSE(contains(r.output, "downloading...3/20 package")) << r.output;
}

TEST_F(MgrctlFw, RefusalsSendNothing) {
    start(true);
    const fs::path missing = dir_ / "missing.aff";
    const fs::path foreign = dir_ / "foreign.aff";
    writeFile(foreign, {0x55, 0xAA, 0xF0, 0x00});
    const fs::path shortFile = dir_ / "short.aff";
    writeFile(shortFile, {0x55, 0xAA});
    // Another program holds the port, in exclusive mode as a terminal program does.
    const UniqueFd holder(::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder && ::ioctl(holder.get(), TIOCEXCL) == 0);

    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string stdinText;
        std::string port;  // empty: the loader's pty
        int status;
        std::string message;
    };
    const std::vector<Case> cases{
        {"missing file", {"--file", missing.string()}, "", "", 2, "file isn't exists"},
        {"no magic", {"--file", foreign.string()}, "", "", 2, "file can't be recognised"},
        {"Wi-Fi manager: too short",
         {"--file", shortFile.string(), "--profile", "KT41WMgr"},
         "",
         "",
         2,
         "read file failed"},
        {"blank password",
         {"--file", file_.string(), "--password-stdin"},
         "\n",
         "",
         2,
         "password can't be blank"},
        {"no such port",
         {"--file", file_.string()},
         "",
         "/dev/ttyNONE9",
         1,
         "open /dev/ttyNONE9 failed\n"},
        {"port in use",
         {"--file", file_.string()},
         "",
         "",
         1,
         "open " + pty_.slave() + " failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = upgrade(c.options, c.stdinText, c.port);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    }
    EXPECT_EQ(port_->connections(), 0);
    EXPECT_TRUE(port_->commands().empty());
}

TEST_F(MgrctlFw, RefusedLoginStartsNoLoader) {
    start(false);
    auto r = upgrade({"--file", file_.string(), "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "login to device failed\n")) << r.output;
    // Without a password and without a terminal to ask on: the bare login.
    r = upgrade({"--file", file_.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output, "login to device failed\n")) << r.output;

    EXPECT_EQ(port_->commands(),
              (std::vector<std::string>{loginCommand("wrong", kKey), "$LOG\r\n"}));
    EXPECT_EQ(loaderRecord().received, "");
    EXPECT_EQ(leftovers(), "");
}

TEST_F(MgrctlFw, CtrlCMidTransferCancelsAndCleansUp) {
    start(true, 200 * 128);
    const fs::path pidFile = dir_ / "mgrctl.pid";
    // The shell writes its pid and becomes mgrctl, so the pid is mgrctl's.
    std::atomic<bool> interrupted{false};
    std::jthread interrupter([&](std::stop_token stop) {
        while (!stop.stop_requested() && loader_->record().blocks < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop.stop_requested()) return;  // mgrctl ended before: its pid is no longer ours
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        if (pid > 0 && ::kill(pid, SIGINT) == 0) interrupted = true;
    });
    const auto r =
        run("echo $$ > \"$0\"; exec \"$@\"", pidFile.string(), mgrctl({"--file", file_.string()}));
    interrupter.request_stop();
    interrupter.join();
    ASSERT_TRUE(interrupted) << r.output;
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_TRUE(contains(r.output, "user canceled\n")) << r.output;

    const FakeLoader::Record rec = loaderRecord();
    EXPECT_LT(rec.blocks, 200);
    EXPECT_FALSE(rec.gotEot);
    // The process is gone, but the route and the ARP entry it made are not
    // gone with it: the worker must have removed them.
    EXPECT_EQ(leftovers(), "");
}

// The whole chain against the simulated module: its command port starts its
// serial loader, which sits on a port under a device tree of its own and is
// named the old way, COM1.
TEST(MgrctlFwDevsim, UpgradesTheSimulatedModuleOverCom1) {
    using namespace std::chrono_literals;
    const TempTree tree("mgrctl_fw_sim_");
    const fs::path& root = tree.path;
    {
        devsim::SerialLoaderSetup setup;
        // The menu at once, and start NAKs far enough apart that the one the
        // sender answers is the only one on the line.
        setup.timing.menuDelay = 0ms;
        setup.timing.startInterval = 300ms;
        setup.timing.blockTimeout = 1000ms;
        devsim::ModuleSerialLoader loader(root, setup);
        ASSERT_EQ(loader.nodeName(), "ttyS0");

        NetLab lab;
        auto& ns = lab.addDevice("module");
        lab.link(lab.host(), "h0", ns, "d0");
        lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
        lab.setMac(ns, "d0", "00:90:E8:00:00:40");
        lab.addAddress(ns, "d0", "198.51.100.40/24");
        const in_addr_t a = devsim::parseAddress("198.51.100.40");
        std::unique_ptr<devsim::LanModuleServer> module;
        lab.runIn(ns, [&] {
            module = std::make_unique<devsim::LanModuleServer>(
                a, devsim::defaultLanStore(a, "00:90:E8:00:00:40", "Kitchen"), "pw", kKey);
        });
        module->setSerialLoaderStart([&loader] { loader.startLoader(); });
        std::jthread server = lab.spawn(ns, [m = module.get()](std::stop_token st) { m->run(st); });

        const auto image = firmwareImage(300);
        const fs::path file = root / "module.aff";
        writeFile(file, image);
        const auto r = lab.run(lab.host(), {"/usr/bin/env",
                                            "PRINTERMGR_DEV=" + loader.devRoot().string(),
                                            "/bin/sh",
                                            "-c",
                                            "printf '%s' \"$0\" | \"$@\"",
                                            "pw\n",
                                            MGRCTL_PATH,
                                            "fw",
                                            "upgrade",
                                            "--ip",
                                            "198.51.100.40",
                                            "--mac",
                                            "00:90:E8:00:00:40",
                                            "--login-key",
                                            kKeyHex,
                                            "--port",
                                            "COM1",
                                            "--file",
                                            file.string(),
                                            "--password-stdin",
                                            "--time-scale",
                                            "0.1"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r.output, "downloading...3/3 package\n")) << r.output;

        EXPECT_TRUE(loader.waitForPhase(devsim::LoaderPhase::Restarted, 5s));
        auto padded = image;
        padded.resize(3 * 128, kXmodemPad);
        EXPECT_TRUE(loader.image() == padded);
        EXPECT_EQ(loader.lineSpeed(), B19200);
        const auto log = module->log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "$SYCS\r\n"), 1);
        server = {};
    }
}

TEST_F(MgrctlFw, OnATerminalTheProgressLineRedrawsItself) {
    start(true, 20 * 128);
    PtyPair terminal;
    ASSERT_TRUE(terminal.ok());
    const auto r =
        run("exec \"$@\" 2>\"$0\"", terminal.slave(), mgrctl({"--file", file_.string()}));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string shown;
    for (char buf[4096];;) {
        pollfd p{terminal.master(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) break;
        const ssize_t n = ::read(terminal.master(), buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
    }
    // Every count drawn over the one before, and the line cleared for the result.
    for (int block = 1; block <= 20; ++block) {
        const std::string count = "downloading..." + std::to_string(block) + "/20 package";
        const std::string text = "] " + count;  // after the bar
        const auto at = shown.find(text);
        ASSERT_NE(at, std::string::npos) << text << " missing in\n" << shown;
        const auto redraw = shown.rfind("\r\033[K[", at);
        EXPECT_TRUE(redraw != std::string::npos && shown.find('\n', redraw) > at) << text;
        EXPECT_FALSE(contains(shown, count + "\r\n")) << count << " on a line of its own";
    }
    EXPECT_TRUE(contains(shown, "\r\033[KUpgrade firmware OK! \r\n")) << shown;
}

#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string describe(const LauncherAction& action) {
    if (std::holds_alternative<LauncherDisabled>(action)) return "disabled";
    if (const auto* s = std::get_if<LauncherStart>(&action))
        return std::string("start ") + std::string(s->program) + (s->isLanManager ? " lan" : "");
    const auto& w = std::get<LauncherOwnWindow>(action);
    return "own " + std::string(w.caption) + " | " + std::to_string(w.crossNetMode) + " | " +
           std::string(w.model);
}

constexpr const char* kAll = "Corvanti LAN / Wi-Fi Printer Manager v2.02b";
constexpr const char* kWiFi = "Corvanti Wi-Fi Printer Manager v2.02b";
constexpr const char* kLan = "Corvanti LAN Printer Manager v2.02b";

std::string own(const char* caption, int crossNet, const char* model) {
    return std::string("own ") + caption + " | " + std::to_string(crossNet) + " | " + model;
}

struct ModelCase {
    const char* model;
    std::string lan;
    std::string wifi;
};

TEST(LauncherTable, EveryModelAndButton) {
    const ModelCase cases[] = {
        {"QX4100", "start QXLanMgr lan", "start QX41WMgr"},
        {"QX4200", "start QX53LMgr lan", own(kAll, 0, "QX4200")},
        {"QX5100", "start QXLanMgr lan", "start QX53WMgr"},
        {"QX5200", "start QX53LMgr lan", own(kAll, 0, "QX5200")},
        {"QX5300", "start QX53LMgr lan", own(kAll, 0, "QX5300")},
        {"KT410", "disabled", own(kWiFi, 0, "KT410")},
        {"QX3100", own(kAll, 1, "QX3100"), own(kAll, 0, "QX3100")},
        {"KT420", "disabled", own(kWiFi, 0, "KT420")},
        {"QX5400", own(kLan, 1, "QX5400"), "disabled"},
        {"QX3100X", own(kLan, 1, "QX3100X"), "disabled"},
    };
    ASSERT_EQ(kLauncherModelCount, 10);
    for (int i = 0; i < 10; ++i) {
        const ModelCase& c = cases[i];
        EXPECT_EQ(kLauncherModels[i], c.model) << i;
        EXPECT_EQ(describe(launcherAction(i, LauncherButton::Lan)), c.lan) << c.model;
        EXPECT_EQ(describe(launcherAction(i, LauncherButton::WiFi)), c.wifi) << c.model;
        EXPECT_EQ(launcherButtonEnabled(i, LauncherButton::Lan), c.lan != "disabled") << c.model;
        EXPECT_EQ(launcherButtonEnabled(i, LauncherButton::WiFi), c.wifi != "disabled") << c.model;
    }
    EXPECT_EQ(launcherCaption, kAll);
    EXPECT_EQ(kDefaultLauncherModel, 6);
}

struct StartCase {
    int ipConfigEnabled;
    int laEnabled;
    bool lanManager;
    std::vector<std::string> args;
};

TEST(LauncherStartRule, SwitchesReachOnlyTheLanManagers) {
    const StartCase cases[] = {
        {0, 1, true, {}},     {1, 1, true, {"-p"}}, {1, 0, true, {"-p", "-o"}},
        {0, 0, true, {"-o"}}, {1, 0, false, {}},    {0, 0, false, {}},
    };
    for (const StartCase& c : cases) {
        Switches sw;
        sw.ipConfigEnabled = c.ipConfigEnabled;
        sw.laEnabled = c.laEnabled;
        sw.debugFlag = 1;  // -d and -u stay with mgr
        sw.usbMode = 1;
        const LauncherStart program{c.lanManager ? "QXLanMgr" : "QX41WMgr", c.lanManager};
        const StartCommand cmd = startCommand(program, sw, "/opt/printermgr/bin");
        const std::string label =
            "-p=" + std::to_string(c.ipConfigEnabled) + " la=" + std::to_string(c.laEnabled);
        EXPECT_EQ(cmd.path, "/opt/printermgr/bin/" + std::string(program.program)) << label;
        EXPECT_EQ(cmd.args, c.args) << label;

        if (!c.lanManager) continue;
        // What the started manager makes of its arguments.
        std::vector<const char*> argv{cmd.path.c_str()};
        for (const auto& a : cmd.args) argv.push_back(a.c_str());
        const Switches seen = scanSwitches(
            joinArguments(static_cast<int>(argv.size()), argv.data()), Deliverable::QXLanMgr);
        EXPECT_EQ(seen.ipConfigEnabled, c.ipConfigEnabled) << label;
        EXPECT_EQ(seen.laEnabled, c.laEnabled) << label;
    }
}

class ModelFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("launcher-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        launcherPaths().modelFileDir = dir_.string();
    }
    void TearDown() override {
        launcherPaths() = {};
        fs::remove_all(dir_);
    }
    fs::path file() const { return dir_ / "modelno.dat"; }
    std::string contents() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

TEST_F(ModelFileTest, AbsentFileSelectsQX3100) {
    EXPECT_FALSE(readModelFileCharacter().has_value());
    EXPECT_EQ(readRememberedModel(), 6);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ModelFileTest, FirstCharacterIsTheIndex) {
    const std::pair<std::string, int> cases[] = {
        {"8", 8},
        {"0", 0},
        {"95", 9},
        {"3\n", 3},
        // Nothing usable: empty, a letter, the neighbours of the digits.
        {"", 6},
        {"x", 6},
        {"/", 6},
        {":", 6},
        {" 4", 6}};
    for (const auto& [text, index] : cases) {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(readRememberedModel(), index) << '"' << text << '"';
    }
}

TEST_F(ModelFileTest, WriteCreatesOrEmptiesTheFile) {
    ASSERT_TRUE(rememberModel(5));
    EXPECT_EQ(contents(), "5");
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << "0123456789\n";
    ASSERT_TRUE(rememberModel(9));
    EXPECT_EQ(contents(), "9");
    EXPECT_EQ(readRememberedModel(), 9);
}

TEST_F(ModelFileTest, UnwritableOrOutOfRangeFails) {
    EXPECT_FALSE(rememberModel(10));
    EXPECT_FALSE(rememberModel(-1));
    EXPECT_FALSE(fs::exists(file()));

    // A directory in the file's place defeats even root.
    fs::create_directory(file());
    EXPECT_FALSE(rememberModel(2));
    EXPECT_EQ(readRememberedModel(), 6);

    launcherPaths().modelFileDir = (dir_ / "missing").string();
    EXPECT_FALSE(rememberModel(2));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

bool noChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(SpawnProcessStarter, PassesArgumentsVerbatimAndLeavesNoChild) {
    const char* touch = "/usr/bin/touch";
    if (::access(touch, X_OK) != 0) GTEST_SKIP() << "no " << touch;
    const fs::path dir = fs::temp_directory_path() / ("spawn-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A shell would split this name, expand the substitution and run the rest.
    const fs::path target = dir / "a b;touch $(echo x)";

    SpawnProcessStarter starter;
    starter.start(touch, {target.string()});
    EXPECT_TRUE(noChildLeft());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(target) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    fs::remove_all(dir);
}

TEST(SpawnProcessStarter, MissingProgramIsSilent) {
    SpawnProcessStarter starter;
    starter.start("/nonexistent-dir/QXLanMgr", {"-p", "-o"});
    EXPECT_TRUE(noChildLeft());
}

TEST(LauncherPaths, ProgramDirectoryDefaultsToTheRunningExecutable) {
    launcherPaths() = {};
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(managerProgramDirectory(), self.parent_path().string());
    launcherPaths().programDir = "/opt/x";
    EXPECT_EQ(managerProgramDirectory(), "/opt/x");
    launcherPaths() = {};
}

}  // namespace

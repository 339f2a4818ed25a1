/*
 * Tests the launcher's model table, its start-command rule, the remembered-model file, the process
 * starter and the program-directory lookup. The table tests walk every model index and check the
 * rules instead of copying the table. ModelFileTest sets launcherPaths() to a directory named by
 * this process in SetUp. It resets the global paths in TearDown, so each test starts with an empty
 * directory and leaves no override behind. The process tests use a non-blocking waitpid to confirm
 * that start() left no child for the test process to collect.
 */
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

const char* modelName(int i) {
    // Casts to size_t for the subscript; the caller must keep i within [0, kLauncherModelCount).
    return kLauncherModels[static_cast<std::size_t>(i)].data();
}

// What each button does follows a few rules; checked for every model rather
// than copying the table.
TEST(LauncherTable, ButtonsFollowTheInterfaceRules) {
    for (int i = 0; i < kLauncherModelCount; ++i) {
        SCOPED_TRACE(modelName(i));
        for (LauncherButton button : {LauncherButton::Lan, LauncherButton::WiFi}) {
            // Each model is checked for both buttons, and each action is tested against the
            // variant alternatives below.
            const LauncherAction& action = launcherAction(i, button);
            const bool lan = button == LauncherButton::Lan;
            // A button is enabled exactly when its action is not LauncherDisabled, so the two
            // queries can never disagree.
            EXPECT_EQ(launcherButtonEnabled(i, button),
                      !std::holds_alternative<LauncherDisabled>(action));
            // A separate manager gets the LAN switches exactly when it is
            // started for the LAN interface.
            if (const auto* start = std::get_if<LauncherStart>(&action)) {
                EXPECT_EQ(start->isLanManager, lan) << start->program;
            }
            // mgr's own window is set up for this model and this interface.
            if (const auto* own = std::get_if<LauncherOwnWindow>(&action)) {
                EXPECT_EQ(own->model, kLauncherModels[static_cast<std::size_t>(i)]);
                // The LAN button passes crossNetMode 1 and the Wi-Fi button passes 0, as the
                // selector test also expects for its own-window calls.
                EXPECT_EQ(own->crossNetMode, lan ? 1 : 0);
                EXPECT_FALSE(own->caption.empty());
            }
        }
        // Every model can be set up through at least one interface.
        EXPECT_TRUE(launcherButtonEnabled(i, LauncherButton::Lan) ||
                    launcherButtonEnabled(i, LauncherButton::WiFi));
    }
}

TEST(LauncherTable, WhatTechniciansMeetFirst) {
    // Maps a name to its index. An unknown name records a failure and returns index 0, so the test
    // goes on instead of indexing out of range.
    auto model = [](std::string_view name) {
        for (int i = 0; i < kLauncherModelCount; ++i)
            if (kLauncherModels[static_cast<std::size_t>(i)] == name) return i;
        ADD_FAILURE() << name;
        return 0;
    };
    // The selector opens on QX3100, which mgr handles itself on both interfaces.
    EXPECT_STREQ(modelName(kDefaultLauncherModel), "QX3100");
    EXPECT_TRUE(std::holds_alternative<LauncherOwnWindow>(
        launcherAction(kDefaultLauncherModel, LauncherButton::Lan)));
    // The QX4100 has managers of its own for both interfaces.
    EXPECT_EQ(std::get<LauncherStart>(launcherAction(model("QX4100"), LauncherButton::Lan)).program,
              "QXLanMgr");
    EXPECT_EQ(
        std::get<LauncherStart>(launcherAction(model("QX4100"), LauncherButton::WiFi)).program,
        "QX41WMgr");
    // Wi-Fi-only and LAN-only printers: the other button is off, and the
    // window says which kind of manager it is.
    for (const char* wifiOnly : {"KT410", "KT420"}) {
        EXPECT_FALSE(launcherButtonEnabled(model(wifiOnly), LauncherButton::Lan)) << wifiOnly;
        EXPECT_EQ(std::get<LauncherOwnWindow>(launcherAction(model(wifiOnly), LauncherButton::WiFi))
                      .caption,
                  kWiFiManagerCaption);
    }
    for (const char* lanOnly : {"QX5400", "QX3100X"}) {
        EXPECT_FALSE(launcherButtonEnabled(model(lanOnly), LauncherButton::WiFi)) << lanOnly;
        EXPECT_EQ(std::get<LauncherOwnWindow>(launcherAction(model(lanOnly), LauncherButton::Lan))
                      .caption,
                  kLanManagerCaption);
    }
}

// 1 in ipConfigEnabled yields "-p" and 0 in laEnabled yields "-o", in that order. For example, (1,
// 0) gives {"-p", "-o"} and (0, 1) gives nothing, but only when lanManager is true.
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
        // The rows with lanManager false expect an empty argument list whatever the switch values,
        // because only LAN managers receive switches.
        const LauncherStart program{c.lanManager ? "QXLanMgr" : "QX41WMgr", c.lanManager};
        const StartCommand cmd = startCommand(program, sw, "/opt/printermgr/bin");
        const std::string label =
            "-p=" + std::to_string(c.ipConfigEnabled) + " la=" + std::to_string(c.laEnabled);
        // The path is the program directory and the program name joined by a single slash.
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
        // The directory name carries the process id, so test processes running at the same time
        // never share a model file.
        dir_ = fs::temp_directory_path() / ("launcher-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        launcherPaths().modelFileDir = dir_.string();
    }
    void TearDown() override {
        // The reset restores default paths, so later tests, including LauncherPaths, do not see
        // this temporary directory.
        launcherPaths() = {};
        fs::remove_all(dir_);
    }
    fs::path file() const { return dir_ / "modelno.dat"; }
    std::string contents() const {
        // Binary mode avoids any newline translation, because the tests compare exact bytes.
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
};

TEST_F(ModelFileTest, AbsentFileSelectsQX3100) {
    EXPECT_FALSE(readModelFileCharacter().has_value());
    // An absent file gives default index 6, and reading it must not create the file.
    EXPECT_EQ(readRememberedModel(), 6);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ModelFileTest, FirstCharacterIsTheIndex) {
    // Only the first character counts, so "95" gives 9. '/' and ':' sit just either side of the
    // digits in ASCII, and they and a leading space give the default 6.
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
        // The temporary stream is flushed and closed at the end of this statement, before the
        // read.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(readRememberedModel(), index) << '"' << text << '"';
    }
}

TEST_F(ModelFileTest, WriteCreatesOrEmptiesTheFile) {
    ASSERT_TRUE(rememberModel(5));
    EXPECT_EQ(contents(), "5");
    // If rememberModel overwrote in place instead of truncating, the file would read
    // "9123456789\n" rather than "9".
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << "0123456789\n";
    ASSERT_TRUE(rememberModel(9));
    EXPECT_EQ(contents(), "9");
    EXPECT_EQ(readRememberedModel(), 9);
}

TEST_F(ModelFileTest, UnwritableOrOutOfRangeFails) {
    // Indices outside 0–9 are rejected and no file is created.
    EXPECT_FALSE(rememberModel(10));
    EXPECT_FALSE(rememberModel(-1));
    EXPECT_FALSE(fs::exists(file()));

    // A directory in the file's place defeats even root.
    fs::create_directory(file());
    // The write fails, and the read also falls back to 6 because the path is a directory.
    EXPECT_FALSE(rememberModel(2));
    EXPECT_EQ(readRememberedModel(), 6);

    // A missing parent directory makes the write fail, and rememberModel does not create that
    // directory.
    launcherPaths().modelFileDir = (dir_ / "missing").string();
    EXPECT_FALSE(rememberModel(2));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

bool noChildLeft() {
    // waitpid(-1, WNOHANG) fails with ECHILD only when the process has no child at all, running or
    // unreaped. A pending child returns 0 or its pid instead.
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(SpawnProcessStarter, PassesArgumentsVerbatimAndLeavesNoChild) {
    const char* touch = "/usr/bin/touch";
    // The test is skipped, not failed, on systems without this binary.
    if (::access(touch, X_OK) != 0) GTEST_SKIP() << "no " << touch;
    const fs::path dir = fs::temp_directory_path() / ("spawn-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A shell would split this name, expand the substitution and run the rest.
    const fs::path target = dir / "a b;touch $(echo x)";

    SpawnProcessStarter starter;
    starter.start(touch, {target.string()});
    // This is checked at once, possibly before touch has run, so even a still-running manager must
    // not be this process's child.
    EXPECT_TRUE(noChildLeft());
    // The program runs independently of the test, so the test polls for up to five seconds in 10
    // ms steps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(target) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(target));
    // Exactly one entry shows the whole name arrived as one argument, with no shell splitting or
    // substitution.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    fs::remove_all(dir);
}

TEST(SpawnProcessStarter, MissingProgramIsSilent) {
    SpawnProcessStarter starter;
    // A missing program raises nothing from start() and leaves no child behind.
    starter.start("/nonexistent-dir/QXLanMgr", {"-p", "-o"});
    EXPECT_TRUE(noChildLeft());
}

TEST(LauncherPaths, ProgramDirectoryDefaultsToTheRunningExecutable) {
    launcherPaths() = {};
    // On Linux this symlink names the running test binary.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(managerProgramDirectory(), self.parent_path().string());
    // An explicit programDir takes precedence over the executable's directory.
    launcherPaths().programDir = "/opt/x";
    EXPECT_EQ(managerProgramDirectory(), "/opt/x");
    launcherPaths() = {};
}

}  // namespace

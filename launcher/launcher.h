#pragma once
// The model selector of mgr without its window: the ten printer models, what
// the "LAN" and "Wi-Fi" buttons do for each, the remembered choice in
// "modelno.dat", and how a separate manager program is started.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/switches.h"

inline constexpr std::array<std::string_view, 10> kLauncherModels{
    "QX4100", "QX4200", "QX5100", "QX5200", "QX5300",
    "KT410",  "QX3100", "KT420",  "QX5400", "QX3100X"};
inline constexpr int kLauncherModelCount = static_cast<int>(kLauncherModels.size());
// Selected when no choice is remembered (QX3100).
inline constexpr int kDefaultLauncherModel = 6;

inline constexpr std::string_view launcherCaption = "Corvanti LAN / Wi-Fi Printer Manager v2.02b";
// The window captions of the Wi-Fi-only (KT410, KT420) and LAN-only (QX5400,
// QX3100X) models.
inline constexpr std::string_view kWiFiManagerCaption = "Corvanti Wi-Fi Printer Manager v2.02b";
inline constexpr std::string_view kLanManagerCaption = "Corvanti LAN Printer Manager v2.02b";

inline constexpr std::string_view kModelFileName = "modelno.dat";
inline constexpr std::string_view kSaveModelFailedText = "Can't save default com port setting !!";

enum class LauncherButton { Lan, WiFi };

// The button is disabled while the model is selected.
struct LauncherDisabled {};
// Start a separate manager program and end mgr. A LAN manager receives the
// switches -p and -o that mgr was started with.
struct LauncherStart {
    std::string_view program;
    bool isLanManager;
};
// Hide the selector and open mgr's own main window set up for the model.
struct LauncherOwnWindow {
    std::string_view caption;
    int crossNetMode;  // 1 for the printer's LAN interface, 0 for Wi-Fi
    std::string_view model;
};
using LauncherAction = std::variant<LauncherDisabled, LauncherStart, LauncherOwnWindow>;

struct LauncherRow {
    LauncherAction lan;
    LauncherAction wifi;
};

namespace launcher_detail {
inline constexpr LauncherStart startLan(std::string_view p) {
    return {p, true};
}
inline constexpr LauncherStart startWiFi(std::string_view p) {
    return {p, false};
}
inline constexpr LauncherOwnWindow own(std::string_view caption, int crossNet, int model) {
    return {caption, crossNet, kLauncherModels[static_cast<std::size_t>(model)]};
}
}  // namespace launcher_detail

// Indexed like kLauncherModels.
inline constexpr std::array<LauncherRow, 10> kLauncherTable = [] {
    using namespace launcher_detail;
    constexpr LauncherDisabled off{};
    return std::array<LauncherRow, 10>{{
        {startLan("QXLanMgr"), startWiFi("QX41WMgr")},             // QX4100
        {startLan("QX53LMgr"), own(launcherCaption, 0, 1)},        // QX4200
        {startLan("QXLanMgr"), startWiFi("QX53WMgr")},             // QX5100
        {startLan("QX53LMgr"), own(launcherCaption, 0, 3)},        // QX5200
        {startLan("QX53LMgr"), own(launcherCaption, 0, 4)},        // QX5300
        {off, own(kWiFiManagerCaption, 0, 5)},                     // KT410
        {own(launcherCaption, 1, 6), own(launcherCaption, 0, 6)},  // QX3100
        {off, own(kWiFiManagerCaption, 0, 7)},                     // KT420
        {own(kLanManagerCaption, 1, 8), off},                      // QX5400
        {own(kLanManagerCaption, 1, 9), off},                      // QX3100X
    }};
}();

// modelIndex must be 0..9.
constexpr const LauncherAction& launcherAction(int modelIndex, LauncherButton button) {
    const LauncherRow& row = kLauncherTable[static_cast<std::size_t>(modelIndex)];
    return button == LauncherButton::Lan ? row.lan : row.wifi;
}
constexpr bool launcherButtonEnabled(int modelIndex, LauncherButton button) {
    return !std::holds_alternative<LauncherDisabled>(launcherAction(modelIndex, button));
}

// Where the selector keeps "modelno.dat" (empty: the current directory) and
// where it finds the manager programs (empty: the directory of the running
// program). Set once at start-up; tests point both at their own directories.
struct LauncherPaths {
    std::string modelFileDir;
    std::string programDir;
};
LauncherPaths& launcherPaths();

// The first character of "modelno.dat"; none when the file cannot be opened or is empty.
std::optional<char> readModelFileCharacter();
// The remembered model index: kDefaultLauncherModel when nothing usable is stored.
int readRememberedModel();
// Creates or empties "modelno.dat" and writes the index as one digit.
bool rememberModel(int modelIndex);

// Directory of the running executable (/proc/self/exe), "." when it cannot be read.
std::string runningProgramDirectory();
// launcherPaths().programDir, or the running program's directory when unset.
std::string managerProgramDirectory();

struct StartCommand {
    std::string path;
    std::vector<std::string> args;
};
// The program path inside programDir and the switches it receives. With both
// -p and -o the LAN manager gets two arguments: it joins its arguments with
// blanks before scanning them, so it sees the line "-p -o" either way.
StartCommand startCommand(const LauncherStart& start, const Switches& switches,
                          const std::string& programDir);

// Starts a program without a shell and without waiting for it.
class ProcessStarter {
  public:
    virtual ~ProcessStarter() = default;
    virtual void start(const std::string& path, const std::vector<std::string>& args) = 0;
};

// posix_spawn through a short-lived intermediate child: the program is adopted
// by init (or the session's subreaper), outlives mgr, and never lingers as our
// zombie. A program that is missing or cannot be run is not reported.
class SpawnProcessStarter : public ProcessStarter {
  public:
    void start(const std::string& path, const std::vector<std::string>& args) override;
};

// Remembers every start instead of running anything.
class RecordingProcessStarter : public ProcessStarter {
  public:
    void start(const std::string& path, const std::vector<std::string>& args) override {
        calls.push_back({path, args});
    }
    std::vector<StartCommand> calls;
};

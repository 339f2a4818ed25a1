/*
 * Creates each program's windows in a fixed order and wires the action objects that work between
 * them. createProgramWindows walks the order list selected by the program's index, storing each
 * created window in ProgramWindows; windows outside a program's list are not created. It then
 * hands the search windows to the main window and attaches the action objects for QXLanMgr, the
 * two Wi-Fi managers or mgr. mgr's wrapper creates the model selector first and lets it show the
 * main window later through a shared pointer that is filled in afterwards.
 */
#include "mainwindow/ui/program_windows.h"

#include <array>
#include <memory>
#include <span>

#include "lan/ui/password_dialog.h"
#include "lan/ui/worker_progress_window.h"
#include "launcher/ui/model_selector_window.h"
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/lan_device_actions.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/mgr_settings_actions.h"
#include "mainwindow/ui/search_by_ip_dialog.h"
#include "mainwindow/ui/usb_window_actions.h"
#include "mainwindow/ui/wifi_device_actions.h"
#include "shell/ui/standard_progress_window.h"
#include "wifi/ui/adhoc_dialog.h"

namespace {

// The windows each program creates at start, in order. Windows that other
// parts of the programs add join their place in these lists.
enum class Window {
    Main,
    SearchProgress,
    SettingsProgress,
    Password,
    SearchByIp,
    UpgradeProgress,
    Adhoc
};

constexpr std::array kMgrOrder{Window::Main, Window::SearchProgress, Window::SearchByIp,
                               Window::Adhoc};
constexpr std::array kKT41Order{
    Window::Main,       Window::SearchProgress,  Window::SettingsProgress,
    Window::SearchByIp, Window::UpgradeProgress, Window::Adhoc};
constexpr std::array kQX41Order{Window::Main, Window::SearchProgress, Window::SettingsProgress,
                                Window::SearchByIp, Window::UpgradeProgress};
constexpr std::array kLanOrder{Window::Main,     Window::SearchProgress, Window::SettingsProgress,
                               Window::Password, Window::SearchByIp,     Window::UpgradeProgress};

// Spans give the four lists of differing lengths a common type; each entry must sit at the
// position index() gives its program.
constexpr std::array<std::span<const Window>, 4> kOrders{kMgrOrder, kKT41Order, kQX41Order,
                                                         kLanOrder};

}  // namespace

ProgramWindows createProgramWindows(WindowSet& windows, ProgramContext& context) {
    const Deliverable program = context.program;
    ProgramWindows w;
    for (Window kind : kOrders[index(program)]) {
        switch (kind) {
            case Window::Main:
                w.mainWindow = &windows.create<MainWindow>(context);
                break;
            case Window::SearchProgress:
                w.searchProgress = &windows.create<StandardProgressWindow>(program);
                break;
            case Window::SearchByIp:
                w.searchByIpDialog = &windows.create<SearchByIpDialog>();
                break;
            case Window::SettingsProgress:
                w.settingsProgress = &windows.create<SettingsProgressWindow>();
                break;
            case Window::Password:
                w.passwordDialog = &windows.create<PasswordDialog>();
                break;
            case Window::UpgradeProgress:
                w.upgradeProgress = &windows.create<UpgradeProgressWindow>();
                break;
            case Window::Adhoc:
                w.adhocDialog = &windows.create<AdhocDialog>();
                break;
        }
    }
    // Either pointer may be null for a program whose list lacks that window.
    w.mainWindow->setSearchWindows(w.searchProgress, w.searchByIpDialog);
    // LanDeviceActions dereferences the settings progress, password and upgrade windows, and
    // kLanOrder creates all three.
    if (program == Deliverable::QXLanMgr)
        w.lanActions = new LanDeviceActions(*w.mainWindow, *w.settingsProgress, *w.passwordDialog,
                                            *w.upgradeProgress);
    // Both Wi-Fi managers' lists include UpgradeProgress, which WifiDeviceActions dereferences.
    if (program == Deliverable::KT41WMgr || program == Deliverable::QX41WMgr) {
        w.wifiActions = new WifiDeviceActions(*w.mainWindow, *w.upgradeProgress);
        w.usbActions = new UsbWindowActions(*w.mainWindow);
    }
    if (program == Deliverable::mgr) w.mgrSettingsActions = new MgrSettingsActions(*w.mainWindow);
    // Only the mgr and KT41 lists create the ad-hoc dialog; the request opens it modally, centred
    // over the main window.
    if (AdhocDialog* adhoc = w.adhocDialog) {
        MainWindow* main = w.mainWindow;
        QObject::connect(main, &MainWindow::adhocRequested, adhoc, [main, adhoc] {
            main->centreOverThis(*adhoc);
            adhoc->exec();
        });
        // Only the tree rebuilds the host addresses after a switch; mgr's
        // button has no tree.
        if (program == Deliverable::KT41WMgr)
            main->setNetworkChangedQuery([adhoc] { return adhoc->networkChanged(); });
    }
    return w;
}

ProgramWindows createMgrWindows(WindowSet& windows, ProgramContext& program,
                                ProcessStarter& starter) {
    // The selector is created before the main window it may open.
    auto mainWindow = std::make_shared<MainWindow*>(nullptr);
    ModelSelectorWindow& selector = windows.create<ModelSelectorWindow>(
        starter, program.switches,
        [mainWindow](const QString& caption, int crossNetMode, const QString& model) {
            MainWindow* w = *mainWindow;
            w->setWindowTitle(caption);
            w->setCrossNetMode(crossNetMode);
            w->setSelectedModel(model);
            w->show();
        });
    ProgramWindows w = createProgramWindows(windows, program);
    w.selector = &selector;
    *mainWindow = w.mainWindow;
    // The selector is captured by reference; it is owned by the WindowSet rather than by this
    // function.
    w.mainWindow->setOnClosed([&selector] { selector.close(); });
    return w;
}

int runManagerProgram(int argc, char** argv, Deliverable program) {
    // runProgram receives the program, its profile's application title and the callback that
    // creates its windows.
    return runProgram(argc, argv,
                      {program, mainWindowProfile(program).appTitle,
                       [](WindowSet& windows, ProgramContext& context) {
                           createProgramWindows(windows, context);
                       }});
}

int runMgrProgram(int argc, char** argv, ProcessStarter& starter) {
    return runProgram(argc, argv,
                      {Deliverable::mgr, mainWindowProfile(Deliverable::mgr).appTitle,
                       [&starter](WindowSet& windows, ProgramContext& context) {
                           createMgrWindows(windows, context, starter);
                       }});
}

#include "mainwindow/ui/program_windows.h"

#include <array>
#include <memory>
#include <span>

#include "lan/ui/password_dialog.h"
#include "lan/ui/worker_progress_window.h"
#include "mainwindow/ui/lan_device_actions.h"
#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/main_window.h"
#include "mainwindow/ui/search_by_ip_dialog.h"
#include "mainwindow/ui/search_progress_window.h"
#include "launcher/ui/model_selector_window.h"

namespace {

// The windows each program creates at start, in order. Windows that other
// parts of the programs add join their place in these lists.
enum class Window { Main, UdpPrg, TcpPrg, Password, SearchIp, UpgradePrg };

constexpr std::array kMgrOrder{Window::Main, Window::UdpPrg, Window::SearchIp};
constexpr std::array kKT41Order{Window::Main, Window::UdpPrg, Window::TcpPrg, Window::SearchIp,
                                Window::UpgradePrg};
constexpr std::array kQX41Order{Window::Main, Window::UdpPrg, Window::TcpPrg, Window::SearchIp,
                                Window::UpgradePrg};
constexpr std::array kLanOrder{Window::Main,     Window::UdpPrg,   Window::TcpPrg,
                               Window::Password, Window::SearchIp, Window::UpgradePrg};

constexpr std::array<std::span<const Window>, 4> kOrders{kMgrOrder, kKT41Order, kQX41Order,
                                                         kLanOrder};

}  // namespace

ProgramWindows createProgramWindows(WindowSet& windows, ProgramContext& context) {
    const Deliverable program = context.program;
    ProgramWindows w;
    for (Window kind : kOrders[index(program)]) {
        switch (kind) {
            case Window::Main: w.mainForm = &windows.create<MainWindow>(context); break;
            case Window::UdpPrg: w.udpPrgForm = &windows.create<SearchProgressWindow>(program); break;
            case Window::SearchIp: w.sIPDlg = &windows.create<SearchByIpDialog>(); break;
            case Window::TcpPrg: w.tcpPrgForm = &windows.create<SettingsProgressWindow>(); break;
            case Window::Password: w.passwordDlg = &windows.create<PasswordDialog>(); break;
            case Window::UpgradePrg: w.upgradePrgForm = &windows.create<UpgradeProgressWindow>(); break;
        }
    }
    w.mainForm->setSearchWindows(w.udpPrgForm, w.sIPDlg);
    if (program == Deliverable::QXLanMgr)
        w.lanActions =
            new LanDeviceActions(*w.mainForm, *w.tcpPrgForm, *w.passwordDlg, *w.upgradePrgForm);
    return w;
}

ProgramWindows createMgrWindows(WindowSet& windows, ProgramContext& program,
                                ProcessStarter& starter) {
    // The selector is created before the main window it may open.
    auto mainForm = std::make_shared<MainWindow*>(nullptr);
    ModelSelectorWindow& form3 = windows.create<ModelSelectorWindow>(
        starter, program.switches, [mainForm](const QString& caption, int crossNetMode, const QString& model) {
            MainWindow* w = *mainForm;
            w->setWindowTitle(caption);
            w->setCrossNetMode(crossNetMode);
            w->setSelectedModel(model);
            w->show();
        });
    ProgramWindows w = createProgramWindows(windows, program);
    w.form3 = &form3;
    *mainForm = w.mainForm;
    w.mainForm->setOnClosed([&form3] { form3.close(); });
    return w;
}

int runManagerProgram(int argc, char** argv, Deliverable program) {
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

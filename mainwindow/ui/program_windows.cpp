#include "mainwindow/ui/program_windows.h"

#include <array>
#include <memory>
#include <span>

#include "lan/ui/tpassword_dlg.h"
#include "lan/ui/worker_progress_form.h"
#include "mainwindow/ui/lan_device_actions.h"
#include "mainwindow/ui/tmain_form.h"
#include "mainwindow/ui/ts_ip_dlg.h"
#include "mainwindow/ui/tudp_prg_form.h"
#include "shell/ui/tform3.h"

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

ProgramWindows createProgramWindows(WindowSet& windows, Deliverable program) {
    ProgramWindows w;
    for (Window kind : kOrders[index(program)]) {
        switch (kind) {
            case Window::Main: w.mainForm = &windows.create<TmainForm>(program); break;
            case Window::UdpPrg: w.udpPrgForm = &windows.create<TudpPrgForm>(program); break;
            case Window::SearchIp: w.sIPDlg = &windows.create<TsIPDlg>(); break;
            case Window::TcpPrg: w.tcpPrgForm = &windows.create<TtcpPrgForm>(); break;
            case Window::Password: w.passwordDlg = &windows.create<TPasswordDlg>(); break;
            case Window::UpgradePrg: w.upgradePrgForm = &windows.create<TupgradePrgForm>(); break;
        }
    }
    w.mainForm->setSearchWindows(w.udpPrgForm, w.sIPDlg);
    if (program == Deliverable::QXLanMgr)
        w.lanActions =
            new LanDeviceActions(*w.mainForm, *w.tcpPrgForm, *w.passwordDlg, *w.upgradePrgForm);
    return w;
}

ProgramWindows createMgrWindows(WindowSet& windows, ProcessStarter& starter) {
    // The selector is created before the main window it may open.
    auto mainForm = std::make_shared<TmainForm*>(nullptr);
    TForm3& form3 = windows.create<TForm3>(
        starter, [mainForm](const QString& caption, int crossNetMode, const QString& model) {
            TmainForm* w = *mainForm;
            w->setWindowTitle(caption);
            w->setCrossNetMode(crossNetMode);
            w->setSelectedModel(model);
            w->show();
        });
    ProgramWindows w = createProgramWindows(windows, Deliverable::mgr);
    w.form3 = &form3;
    *mainForm = w.mainForm;
    w.mainForm->setOnClosed([&form3] { form3.close(); });
    return w;
}

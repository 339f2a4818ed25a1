#include "mainwindow/ui/lan_device_actions.h"

#include "lan/reboot_thread.h"
#include "lan/tcp_cmd_get_thread.h"
#include "lan/ui/tcfg_form.h"
#include "lan/ui/tpassword_dlg.h"
#include "lan/ui/worker_progress_form.h"
#include "mainwindow/ui/tmain_form.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "shell/ui/worker_runner.h"

LanDeviceActions::LanDeviceActions(TmainForm& mainForm, TtcpPrgForm& tcpPrgForm,
                                   TPasswordDlg& passwordDlg, TupgradePrgForm& upgradePrgForm)
    : QObject(&mainForm),
      main_(mainForm),
      tcpPrgForm_(tcpPrgForm),
      passwordDlg_(passwordDlg),
      upgradePrgForm_(upgradePrgForm) {
    connect(&mainForm, &TmainForm::openDeviceRequested, this, &LanDeviceActions::openDevice);
    connect(&mainForm, &TmainForm::rebootRequested, this, &LanDeviceActions::reboot);
}

LanDeviceActions::Target LanDeviceActions::target(int row) const {
    const DeviceTable& t = main_.deviceTable();
    return {t.cell(row, t.columnOf(ColumnField::SourceIP)),
            t.cell(row, t.columnOf(ColumnField::MacAddress)),
            t.cell(row, t.columnOf(ColumnField::Password)) == "Yes"};
}

std::optional<std::string> LanDeviceActions::loginPassword(const Target& t) {
    if (!t.protectedByPassword) return std::string();
    main_.centreOverThis(passwordDlg_);
    return askLoginPassword(passwordDlg_);
}

std::optional<int> LanDeviceActions::runWorker(WorkerProgressForm& form, const std::string& name,
                                               const WorkerRunner::Body& body) {
    form.prepare();
    main_.centreOverThis(form);
    const auto outcome = WorkerRunner::run(form, name, body, [this](const std::string& line) {
        main_.appendMessage(QString::fromStdString(line));
    });
    if (outcome.cancelled) return std::nullopt;
    // A worker that threw has been reported; its status then reads 0.
    return outcome.threw ? 0 : outcome.result;
}

void LanDeviceActions::openDevice(int row) {
    const Target t = target(row);
    if (t.ip.empty() || t.mac.empty()) return;
    if (main_.isOpen(t.mac)) {
        messageBoxes().error(kAlreadySelected);
        return;
    }
    const auto password = loginPassword(t);
    if (!password) return;

    LanReading reading;
    reading.settings.set(LanField::password, *password);
    TCPcmdgetThread reader(main_.hostIp(), main_.routes(), DeviceJob{"", t.ip, t.mac, *password, ""},
                           reading, siteSettings().loginKey, timing_);
    // After an exception the reading counts as done and the window opens on
    // whatever the record holds.
    const auto status = runWorker(tcpPrgForm_, "TCPcmdgetThread",
                                  [&reader](WorkerContext& ctx) { return reader.run(ctx); });
    if (!status) return;
    const int result = *status;
    if (result < 0) {
        if (const std::string message = readResultMessage(result); !message.empty())
            messageBoxes().error(message);
        return;
    }
    main_.markOpen(t.mac);
    LanWindowHost host{&main_.hostIp(),
                       &main_.routes(),
                       siteSettings().loginKey,
                       timing_,
                       &tcpPrgForm_,
                       [this](const QString& line) { main_.appendMessage(line); },
                       [this](const std::string& mac) { main_.markClosed(mac); },
                       [this] { main_.startSearch(true, {}); },
                       main_.windowTitle()};
    // A window of its own, deleted when it closes or at the latest with the main window.
    auto* window = new TcfgForm(std::move(host), reading, &main_);
    window->setWindowFlag(Qt::Window);
    window->show();
}

void LanDeviceActions::reboot(int row) {
    const Target t = target(row);
    const auto password = loginPassword(t);
    if (!password) return;
    if (!messageBoxes().confirm(kRebootConfirm)) return;

    rebootThread worker(main_.hostIp(), main_.routes(), DeviceJob{"", t.ip, t.mac, *password, ""},
                        siteSettings().loginKey, timing_);
    const auto status = runWorker(upgradePrgForm_, "rebootThread",
                                  [&worker](WorkerContext& ctx) { return worker.run(ctx); });
    if (!status) return;
    const int result = *status;
    if (result == 0) {
        if (messageBoxes().show(kCaptionFinished, kRebootDone, BoxIcon::Information,
                                BoxButtons::YesNo) == BoxAnswer::Yes)
            main_.startSearch(true, {});
        return;
    }
    if (const std::string message = rebootResultMessage(result); !message.empty())
        messageBoxes().error(message);
}

#include "lan/ui/lan_config_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <vector>

#include "lan/lan_settings_writer.h"
#include "lan/ui/worker_progress_window.h"
#include "shell/message_boxes.h"
#include "shell/ui/program_entry.h"
#include "shell/ui/worker_runner.h"
#include "ui_lan_config_window.h"
#include "widgets/ip_address_edit.h"

namespace {

constexpr int kIpcfgStatic = 0, kIpcfgDhcp = 1;
constexpr int kConnAtStartup = 0, kConnAtSerialIn = 1;

QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}
std::string selected(const QComboBox* c) {
    return c->currentIndex() < 0 ? std::string() : c->currentText().toStdString();
}
void fill(QComboBox* c, auto items) {
    for (std::string_view item : items) c->addItem(qs(item));
}
// The item whose text matches; none when nothing does (an empty value included).
void selectText(QComboBox* c, const std::string& value) {
    c->setCurrentIndex(value.empty() ? -1 : c->findText(QString::fromStdString(value)));
}
// Empty values leave a field as it was, as the window fills only what it got.
void put(QLineEdit* e, const std::string& value) {
    if (!value.empty()) e->setText(QString::fromStdString(value));
}
// A blank address control reads as 0, so 0 is shown as blank.
void putAddress(IpAddressEdit* e, quint32 a) {
    if (a == 0)
        e->clear();
    else
        e->setAddress(a);
}

}  // namespace

LanConfigWindow::LanConfigWindow(LanWindowHost host, LanReading reading, QWidget* parent)
    : QWidget(parent),
      host_(std::move(host)),
      ui_(std::make_unique<Ui::LanConfigWindow>()),
      record_(reading.settings),
      modelText_(std::move(reading.modelText)),
      ipText_(record_.get(LanField::LI)),
      macText_(record_.get(LanField::LM)),
      password_(record_.get(LanField::password)) {
    ui_->setupUi(this);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(kCfgFormCaption));
    ui_->Edit1->hide();
    fill(ui_->CmbBox_sBaud, baudItems());
    fill(ui_->CmbBox_sDataFormat, dataFormatItems());
    fill(ui_->CmbBox_sFlowCtrl, flowControlItems());

    connect(ui_->saveModuleBtn, &QPushButton::clicked, this, &LanConfigWindow::saveModuleBtnClick);
    connect(ui_->abortBtn, &QPushButton::clicked, this, &LanConfigWindow::abortBtnClick);
    connect(ui_->passwdAcceptBtn, &QPushButton::clicked, this, &LanConfigWindow::passwdAcceptBtnClick);
    connect(ui_->passwdAbortBtn, &QPushButton::clicked, this, &LanConfigWindow::passwdAbortBtnClick);

    connect(ui_->CmbBox_ipcfg, &QComboBox::currentIndexChanged, this,
            &LanConfigWindow::CmbBox_ipcfgChange);
    connect(ui_->CmbBox_opmode, &QComboBox::currentIndexChanged, this,
            &LanConfigWindow::CmbBox_opmodeChange);
    connect(ui_->ChkBox_DNSen, &QCheckBox::clicked, this, &LanConfigWindow::ChkBox_DNSenClick);
    connect(ui_->ChkBox_IPFen, &QCheckBox::clicked, this, &LanConfigWindow::ChkBox_IPFenClick);
    // A timeout, length or delimiter box governs its own fields.
    const auto governs = [this](QCheckBox* box, std::vector<QLineEdit*> fields) {
        connect(box, &QCheckBox::clicked, this, [fields = std::move(fields)](bool on) {
            for (QLineEdit* f : fields) setField(f, on);
        });
    };
    governs(ui_->CkBox_dpLen, {ui_->Edit_dpLen});                     // CkBox_dpLenClick
    governs(ui_->CkBox_dpTmout, {ui_->Edit_dpTmout});                 // CkBox_dpTmoutClick
    governs(ui_->CkBox_dpStr, {ui_->Edit_dpStr0, ui_->Edit_dpStr1});  // CkBox_dpStrClick
    governs(ui_->ChkBox_tmout, {ui_->Edit_connTmout});                // ChkBox_tmoutClick
    governs(ui_->ChkBox_tmoutC, {ui_->Edit_connTmoutC});              // ChkBox_tmoutCClick
    governs(ui_->ChkBox_tmoutDNS, {ui_->Edit_connTmoutDNS});          // ChkBox_tmoutDNSClick
}

LanConfigWindow::~LanConfigWindow() = default;

void LanConfigWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing fills the controls: a window restored from the
    // task bar is shown again and must keep the user's edits.
    if (!formShown_ && !event->spontaneous()) {
        formShown_ = true;
        FormShow();
    }
}

void LanConfigWindow::closeEvent(QCloseEvent* event) {
    if (host_.markClosed) host_.markClosed(macText_);
    QWidget::closeEvent(event);
}

void LanConfigWindow::FormShow() {
    const bool ipConfig = host_.switches.ipConfigEnabled != 0;
    ui_->CmbBox_ipcfg->setEnabled(ipConfig);
    ui_->Edit_listenPort->setEnabled(ipConfig);

    ui_->PageControl1->setTabVisible(ui_->PageControl1->indexOf(ui_->TabSheet_web),
                                     record_.flag(LanField::webFlag));

    record_.setFlag(LanField::BPflag, false);

    ui_->Edit_devName->setFocus();

    LanFormValues f;
    std::string conversionError;
    const int rc = lanFormFromRecord(record_, f, conversionError);
    showBasics(f);
    if (rc != 0) {
        // Filling stops where the conversion failed; the controls after that
        // point keep what the form gave them.
        if (host_.memo) host_.memo(qs(kFormShowName));
        showStandardException(conversionError.c_str());
        return;
    }
    ui_->CmbBox_ws->setCurrentIndex(f.windowSizeIndex);
    ui_->Edit_mac->setText(QString::fromStdString(macText_));
    ui_->Edit_LanStatus->setText(QString::fromStdString(record_.get(LanField::LS)));
    showOperation(f);
}

void LanConfigWindow::showBasics(const LanFormValues& f) {
    put(ui_->Edit_listenPort1, f.listenPort1);
    put(ui_->Edit_devName, f.devName);
    ui_->Edit1->setText(QString::fromStdString(modelText_));
    ui_->Edit_fmwVer->setText(QString::fromStdString(record_.get(LanField::BV)));

    selectText(ui_->CmbBox_sBaud, f.sBaud);
    selectText(ui_->CmbBox_sDataFormat, f.sDataFormat);
    selectText(ui_->CmbBox_sFlowCtrl, f.sFlowCtrl);
    ui_->CmbBox_sSI->clear();
    fill(ui_->CmbBox_sSI, serialInterfaceItems(record_));
    selectText(ui_->CmbBox_sSI, f.sSI);

    ui_->CkBox_dpStr->setChecked(f.dpStr);
    setField(ui_->Edit_dpStr0, f.dpStr);
    setField(ui_->Edit_dpStr1, f.dpStr);
    if (f.dpStr) {
        ui_->Edit_dpStr0->setText(QString::fromStdString(f.dpStr0));
        ui_->Edit_dpStr1->setText(QString::fromStdString(f.dpStr1));
    }
    ui_->CkBox_dpTmout->setChecked(f.dpTmout);
    setField(ui_->Edit_dpTmout, f.dpTmout);
    if (f.dpTmout) ui_->Edit_dpTmout->setText(QString::fromStdString(f.dpTmoutText));
    ui_->CkBox_dpLen->setChecked(f.dpLen);
    setField(ui_->Edit_dpLen, f.dpLen);
    if (f.dpLen) ui_->Edit_dpLen->setText(QString::fromStdString(f.dpLenText));

    ui_->ipAddress->setAddress(f.ipAddress);
    ui_->subnetMask->setAddress(f.subnetMask);
    putAddress(ui_->gateway, f.gateway);
    ui_->CheckBox1->setChecked(f.usingPing);
    {
        const QSignalBlocker quiet(ui_->CmbBox_ipcfg);
        ui_->CmbBox_ipcfg->setCurrentIndex(f.dhcp ? kIpcfgDhcp : kIpcfgStatic);
    }
    setIpModeState(f.dhcp);

    const bool lw = record_.flag(LanField::LWflag);
    ui_->Label_ws->setVisible(lw);
    ui_->CmbBox_ws->setVisible(lw);
}

void LanConfigWindow::showOperation(const LanFormValues& f) {
    const bool ceFlag = record_.flag(LanField::CEflag);
    ui_->ChkBox_DNSen->setChecked(f.dnsEnabled);
    ui_->primaryDns->setEnabled(f.dnsEnabled);
    ui_->secondaryDns->setEnabled(f.dnsEnabled);

    {
        const QSignalBlocker quiet(ui_->CmbBox_opmode);
        ui_->CmbBox_opmode->clear();
        fill(ui_->CmbBox_opmode, opModeItems(record_));
        selectText(ui_->CmbBox_opmode, f.opMode);
    }
    // The panels follow the record's mode, which the list may not offer.
    ui_->GrpBox_DNS->setVisible(f.opMode == kModeTcpClient && ceFlag);
    if (f.opMode == kModeTcpServer)
        showPanel(ui_->Panel_tcps);
    else if (f.opMode == kModeTcpClient)
        showPanel(f.dnsEnabled ? ui_->Panel_tcpcDNS : ui_->Panel_tcpc);
    else if (f.opMode == kModeUdp)
        showPanel(ui_->Panel_udp);
    else
        showPanel(nullptr);

    put(ui_->Edit_listenPort, f.listenPort);
    put(ui_->Edit_clientPort, f.clientPort);
    put(ui_->Edit_clientPortDNS, f.clientPortDNS);
    put(ui_->Edit_tcpcHost, f.tcpcHost);
    put(ui_->Edit_ipReport, f.ipReport);
    if (!record_.get(LanField::CI).empty()) ui_->tcpcRemoteIp->setAddress(f.tcpcRemoteIp);

    const struct {
        QCheckBox* box;
        QLineEdit* field;
        bool on;
        const std::string& value;
    } timeouts[] = {
        {ui_->ChkBox_tmout, ui_->Edit_connTmout, f.tmout, f.connTmout},
        {ui_->ChkBox_tmoutC, ui_->Edit_connTmoutC, f.tmoutC, f.connTmoutC},
        {ui_->ChkBox_tmoutDNS, ui_->Edit_connTmoutDNS, f.tmoutDNS, f.connTmoutDNS},
    };
    for (const auto& t : timeouts) {
        t.box->setChecked(t.on);
        setField(t.field, t.on);
        if (t.on) t.field->setText(QString::fromStdString(t.value));
    }
    ui_->CmbBox_connAt->setCurrentIndex(f.connAtSerialIn ? kConnAtSerialIn : kConnAtStartup);
    ui_->CmbBox_connAtDNS->setCurrentIndex(f.connAtSerialInDNS ? kConnAtSerialIn : kConnAtStartup);

    if (!record_.get(LanField::UI).empty()) ui_->udpRemoteIp->setAddress(f.udpRemoteIp);
    put(ui_->Edit_udpRport, f.udpRport);
    put(ui_->Edit_udpLport, f.udpLport);

    if (ceFlag) {
        putAddress(ui_->primaryDns, f.primaryDns);
        putAddress(ui_->secondaryDns, f.secondaryDns);
    }

    ui_->ChkBox_IPFen->setChecked(f.ipFilter);
    ui_->filterStartIp->setEnabled(f.ipFilter);
    ui_->filterEndIp->setEnabled(f.ipFilter);
    if (f.ipFilter) {
        putAddress(ui_->filterStartIp, f.filterStart);
        putAddress(ui_->filterEndIp, f.filterEnd);
    }
}

LanFormValues LanConfigWindow::formValues() const {
    LanFormValues f;
    f.devName = text(ui_->Edit_devName);
    f.listenPort1 = text(ui_->Edit_listenPort1);
    f.sBaud = selected(ui_->CmbBox_sBaud);
    f.sDataFormat = selected(ui_->CmbBox_sDataFormat);
    f.sFlowCtrl = selected(ui_->CmbBox_sFlowCtrl);
    f.sSI = selected(ui_->CmbBox_sSI);

    f.dpLen = ui_->CkBox_dpLen->isChecked();
    f.dpLenText = text(ui_->Edit_dpLen);
    f.dpTmout = ui_->CkBox_dpTmout->isChecked();
    f.dpTmoutText = text(ui_->Edit_dpTmout);
    f.dpStr = ui_->CkBox_dpStr->isChecked();
    f.dpStr0 = text(ui_->Edit_dpStr0);
    f.dpStr1 = text(ui_->Edit_dpStr1);

    f.dhcp = ui_->CmbBox_ipcfg->currentIndex() == kIpcfgDhcp;
    f.usingPing = ui_->CheckBox1->isChecked();
    f.ipAddress = ui_->ipAddress->address();
    f.subnetMask = ui_->subnetMask->address();
    f.gateway = ui_->gateway->address();
    f.windowSizeIndex = ui_->CmbBox_ws->currentIndex();

    f.opMode = selected(ui_->CmbBox_opmode);
    f.listenPort = text(ui_->Edit_listenPort);
    f.tmout = ui_->ChkBox_tmout->isChecked();
    f.connTmout = text(ui_->Edit_connTmout);

    f.tcpcRemoteIp = ui_->tcpcRemoteIp->address();
    f.clientPort = text(ui_->Edit_clientPort);
    f.connAtSerialIn = ui_->CmbBox_connAt->currentIndex() == kConnAtSerialIn;
    f.tmoutC = ui_->ChkBox_tmoutC->isChecked();
    f.connTmoutC = text(ui_->Edit_connTmoutC);

    f.dnsEnabled = ui_->ChkBox_DNSen->isChecked();
    f.primaryDns = ui_->primaryDns->address();
    f.secondaryDns = ui_->secondaryDns->address();
    f.tcpcHost = text(ui_->Edit_tcpcHost);
    f.ipReport = text(ui_->Edit_ipReport);
    f.clientPortDNS = text(ui_->Edit_clientPortDNS);
    f.connAtSerialInDNS = ui_->CmbBox_connAtDNS->currentIndex() == kConnAtSerialIn;
    f.tmoutDNS = ui_->ChkBox_tmoutDNS->isChecked();
    f.connTmoutDNS = text(ui_->Edit_connTmoutDNS);

    f.udpRemoteIp = ui_->udpRemoteIp->address();
    f.udpRport = text(ui_->Edit_udpRport);
    f.udpLport = text(ui_->Edit_udpLport);

    f.ipFilter = ui_->ChkBox_IPFen->isChecked();
    f.filterStart = ui_->filterStartIp->address();
    f.filterEnd = ui_->filterEndIp->address();
    return f;
}

int LanConfigWindow::checkBeforeSave() {
    const CheckResult r = ::checkBeforeSave(formValues(), record_);
    switch (r.outcome) {
        case CheckOutcome::Valid:
            return 0;
        case CheckOutcome::Refused:
            messageBoxes().error(r.message);
            focusControl(r.control);
            return -1;
        case CheckOutcome::ConversionError:
            if (host_.memo) host_.memo(qs(kCheckBeforeSaveName));
            showStandardException(r.message.c_str());
            return -1;
    }
    return -1;
}

void LanConfigWindow::focusControl(LanControl c) {
    auto* w = findChild<QWidget*>(qs(lanControlName(c)));
    if (!w) return;
    // The control may sit on another page than the one in front.
    for (int i = 0; i < ui_->PageControl1->count(); ++i)
        if (ui_->PageControl1->widget(i)->isAncestorOf(w)) ui_->PageControl1->setCurrentIndex(i);
    if (auto* ip = qobject_cast<IpAddressEdit*>(w))
        ip->focusFirst();
    else
        w->setFocus();
}

void LanConfigWindow::saveModuleBtnClick() {
    if (checkBeforeSave() != 0) return;
    if (!messageBoxes().confirm(kSaveConfirm)) return;

    DeviceJob job{"", ipText_, macText_, password_, ""};
    job.laEnabled = host_.switches.laEnabled != 0;
    job.debug = host_.switches.debugFlag != 0;
    LanSettingsWriter writer(*host_.hostIp, *host_.routes, job, record_, host_.key, host_.timing);
    host_.tcpPrgForm->prepare();
    // The shared progress window opens over this window.
    host_.tcpPrgForm->move(frameGeometry().center() -
                           QPoint(host_.tcpPrgForm->width() / 2, host_.tcpPrgForm->height() / 2));
    const auto memo = host_.memo;
    const auto outcome = WorkerRunner::run(
        *host_.tcpPrgForm, "TCPcmdsetThread",
        [&writer](WorkerContext& ctx) { return writer.run(ctx); },
        [memo](const std::string& line) {
            if (memo) memo(QString::fromStdString(line));
        },
        host_.trace);

    // The window closes after every save that reached the worker. It is only
    // deleted once the event loop is back at this level, but what the
    // question below needs is copied first all the same.
    const auto broadcastSearch = host_.broadcastSearch;
    // A worker that threw never reported a result: like a cancel, nothing more.
    if (outcome.cancelled || outcome.threw) {
        close();
        return;
    }
    if (outcome.result == LanWriteResult::Ok) {
        close();
        if (messageBoxes().show(kCaptionFinished, kSaveDone, BoxIcon::Information,
                                BoxButtons::YesNo) == BoxAnswer::Yes &&
            broadcastSearch)
            broadcastSearch();
        return;
    }
    if (const std::string_view message = resultMessage(outcome.result); !message.empty())
        messageBoxes().error(message);
    close();
}

void LanConfigWindow::abortBtnClick() {
    close();
}

void LanConfigWindow::passwdAcceptBtnClick() {
    const auto refusal = acceptPasswordChange(text(ui_->Edit_oldPasswd), text(ui_->Edit_newPasswd),
                                              text(ui_->Edit_retryPasswd), password_, record_);
    if (refusal)
        messageBoxes().error(*refusal);
    else
        messageBoxes().finished(kNewPasswordAccepted);
}

void LanConfigWindow::passwdAbortBtnClick() {
    record_.setFlag(LanField::BPflag, false);
    ui_->Edit_oldPasswd->clear();
    ui_->Edit_newPasswd->clear();
    ui_->Edit_retryPasswd->clear();
}

void LanConfigWindow::CmbBox_ipcfgChange() {
    setIpModeState(ui_->CmbBox_ipcfg->currentIndex() == kIpcfgDhcp);
}

void LanConfigWindow::setIpModeState(bool dhcp) {
    ui_->ipAddress->setEnabled(!dhcp);
    ui_->subnetMask->setEnabled(!dhcp);
    ui_->gateway->setEnabled(!dhcp);
    ui_->CheckBox1->setVisible(!dhcp);
}

void LanConfigWindow::CmbBox_opmodeChange() {
    const std::string mode = selected(ui_->CmbBox_opmode);
    const bool client = mode == kModeTcpClient;
    ui_->GrpBox_DNS->setVisible(client && record_.flag(LanField::CEflag));
    if (mode == kModeTcpServer)
        showPanel(ui_->Panel_tcps);
    else if (client)
        showPanel(record_.flag(LanField::CEflag) && ui_->ChkBox_DNSen->isChecked()
                      ? ui_->Panel_tcpcDNS
                      : ui_->Panel_tcpc);
    else if (mode == kModeUdp)
        showPanel(ui_->Panel_udp);
    else
        showPanel(nullptr);
}

void LanConfigWindow::ChkBox_DNSenClick() {
    const bool on = ui_->ChkBox_DNSen->isChecked();
    showPanel(on ? ui_->Panel_tcpcDNS : ui_->Panel_tcpc);
    ui_->primaryDns->setEnabled(on);
    ui_->secondaryDns->setEnabled(on);
}

void LanConfigWindow::ChkBox_IPFenClick() {
    const bool on = ui_->ChkBox_IPFen->isChecked();
    ui_->filterStartIp->setEnabled(on);
    ui_->filterEndIp->setEnabled(on);
}

void LanConfigWindow::showPanel(QWidget* panel) {
    ui_->opPanels->setCurrentWidget(panel ? panel : ui_->Panel_none);
}

void LanConfigWindow::setField(QLineEdit* edit, bool on) {
    // An editable field has the window colour, a switched-off one the button
    // colour, so that the off state reads at a glance.
    QPalette p = edit->palette();
    p.setColor(QPalette::Base,
               QApplication::palette().color(on ? QPalette::Base : QPalette::Button));
    edit->setPalette(p);
    edit->setEnabled(on);
    if (!on) edit->clear();
}

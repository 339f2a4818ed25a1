/*
 * Drives the window that edits one LAN module's settings, plus the web-image conversion and upload
 * for modules that serve web pages. The constructor builds the controls, fills the fixed combo
 * lists and wires every button and check box. The first non-spontaneous show converts the record
 * into a LanFormValues with lanFormFromRecord and spreads it over the controls (showBasics, then
 * showOperation). A save reads the controls back with formValues, validates them with the free
 * checkBeforeSave, and runs LanSettingsWriter on a worker under the host's shared progress window.
 * Conversion and upload run the same way under a child UpgradeProgressWindow. rememberedWebPaths
 * is one program-wide object shared by every window.
 */
#include "lan/ui/lan_config_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QShowEvent>
#include <vector>

#include "lan/lan_settings_writer.h"
#include "lan/ui/worker_progress_window.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "shell/ui/program_entry.h"
#include "shell/ui/worker_runner.h"
#include "ui_lan_config_window.h"
#include "webimage/web_image.h"
#include "widgets/ip_address_edit.h"

namespace {

// Indexes into ipModeCombo and into connectAtCombo/dnsConnectAtCombo, so the item order in the
// form must match. formValues reads only kIpcfgDhcp as DHCP, so index -1 reads as static.
constexpr int kIpcfgStatic = 0, kIpcfgDhcp = 1;
// Only index kConnAtSerialIn reads as true in formValues; 0 and -1 both read as connect at
// startup.
constexpr int kConnAtStartup = 0, kConnAtSerialIn = 1;

constexpr const char* kSourceDirTitle = "Select source directory";
constexpr const char* kSaveImageTitle = "Save binary file...";
constexpr const char* kOpenImageTitle = "Open binary file...";
constexpr std::string_view kInvalidSourceDir = "invalid source directory";
constexpr std::string_view kInvalidOutputFile = "invalid output file";
const std::vector<FileFilter> kImageFilter{{"*.anf", "*.anf"}};

// Converts byte for byte as Latin-1, so each byte becomes exactly one character; it suits the
// plain ASCII constants passed here.
QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}
std::string selected(const QComboBox* c) {
    // A combo with no current item reads as an empty string. This mirrors selectText, which clears
    // the selection for an empty or unmatched value.
    return c->currentIndex() < 0 ? std::string() : c->currentText().toStdString();
}
// Abbreviated function template: any range whose elements convert to std::string_view can be
// passed, such as the item lists from baudItems or opModeItems.
void fill(QComboBox* c, auto items) {
    for (std::string_view item : items) c->addItem(qs(item));
}
// The item whose text matches; none when nothing does (an empty value included).
void selectText(QComboBox* c, const std::string& value) {
    // findText gives -1 when nothing matches, so an unknown value leaves the combo with no
    // selection rather than keeping the old one.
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

// Function-local static: built on the first call and kept until the program ends, so every window
// reads and updates the same two paths.
RememberedWebPaths& rememberedWebPaths() {
    static RememberedWebPaths paths;
    return paths;
}

// ipText_, macText_ and password_ are initialised from record_, which works only because record_
// is declared before them in the class; members initialise in declaration order, not in the order
// written here.
LanConfigWindow::LanConfigWindow(LanWindowHost host, LanReading reading, QWidget* parent)
    : QWidget(parent),
      host_(std::move(host)),
      ui_(std::make_unique<Ui::LanConfigWindow>()),
      record_(reading.settings),
      modelText_(std::move(reading.modelText)),
      ipText_(record_.get(LanField::LI)),
      macText_(record_.get(LanField::LM)),
      password_(record_.get(LanField::password)) {
    // Only the lan part of webTiming_ comes from the host; the rest keeps its defaults until
    // setWebUploadTiming replaces the whole struct.
    webTiming_.lan = host_.timing;
    ui_->setupUi(this);
    // Makes the widget a top-level window even when it has a parent.
    setWindowFlag(Qt::Window);
    // Every close() schedules deletion, which is why saveToModule copies host values before the
    // close can take effect.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(kConfigWindowCaption));
    // Still filled by showBasics, but never shown.
    ui_->modelNameEdit->hide();
    fill(ui_->baudRateCombo, baudItems());
    fill(ui_->dataFormatCombo, dataFormatItems());
    fill(ui_->flowControlCombo, flowControlItems());

    connect(ui_->saveButton, &QPushButton::clicked, this, &LanConfigWindow::saveToModule);
    // Abort writes nothing, but closeEvent still reports the close to the host.
    connect(ui_->abortButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->passwordAcceptButton, &QPushButton::clicked, this,
            &LanConfigWindow::acceptPasswordChange);
    connect(ui_->passwordAbortButton, &QPushButton::clicked, this,
            &LanConfigWindow::abandonPasswordChange);

    connect(ui_->sourceDirButton, &QPushButton::clicked, this, &LanConfigWindow::chooseSourceDir);
    connect(ui_->outputFileButton, &QPushButton::clicked, this, &LanConfigWindow::chooseOutputFile);
    connect(ui_->binaryFileButton, &QPushButton::clicked, this, &LanConfigWindow::chooseBinaryFile);
    connect(ui_->convertButton, &QPushButton::clicked, this, &LanConfigWindow::convertWebFiles);
    connect(ui_->uploadButton, &QPushButton::clicked, this, &LanConfigWindow::uploadWebImage);

    // currentIndexChanged also fires on programmatic changes, which is why the fill code blocks
    // these combos while setting them.
    connect(ui_->ipModeCombo, &QComboBox::currentIndexChanged, this,
            &LanConfigWindow::ipModeChanged);
    connect(ui_->operationModeCombo, &QComboBox::currentIndexChanged, this,
            &LanConfigWindow::operationModeChanged);
    connect(ui_->dnsEnableCheck, &QCheckBox::clicked, this, &LanConfigWindow::dnsEnableChanged);
    connect(ui_->ipFilterCheck, &QCheckBox::clicked, this, &LanConfigWindow::ipFilterChanged);
    // A timeout, length or delimiter box governs its own fields.
    const auto governs = [this](QCheckBox* box, std::vector<QLineEdit*> fields) {
        // The field list is moved into the slot, so each box owns its own copy. clicked fires only
        // on user clicks, not on setChecked, so the fill code must call setField itself.
        connect(box, &QCheckBox::clicked, this, [fields = std::move(fields)](bool on) {
            for (QLineEdit* f : fields) setField(f, on);
        });
    };
    governs(ui_->packingLengthCheck, {ui_->packingLengthEdit});
    governs(ui_->packingTimeoutCheck, {ui_->packingTimeoutEdit});
    governs(ui_->delimiterCheck, {ui_->firstDelimiterEdit, ui_->secondDelimiterEdit});
    governs(ui_->serverTimeoutCheck, {ui_->serverTimeoutEdit});
    governs(ui_->clientTimeoutCheck, {ui_->clientTimeoutEdit});
    governs(ui_->dnsTimeoutCheck, {ui_->dnsTimeoutEdit});
}

LanConfigWindow::~LanConfigWindow() = default;

void LanConfigWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing fills the controls: a window restored from the
    // task bar is shown again and must keep the user's edits.
    if (!filled_ && !event->spontaneous()) {
        filled_ = true;
        fillFromRecord();
    }
}

void LanConfigWindow::closeEvent(QCloseEvent* event) {
    // The host receives the MAC as read when the window opened. A host without a markClosed
    // function is skipped.
    if (host_.markClosed) host_.markClosed(macText_);
    QWidget::closeEvent(event);
}

void LanConfigWindow::fillFromRecord() {
    // When the program switch is zero, the IP mode and the server listen port can be seen but not
    // changed.
    const bool ipConfig = host_.switches.ipConfigEnabled != 0;
    ui_->ipModeCombo->setEnabled(ipConfig);
    ui_->serverListenPortEdit->setEnabled(ipConfig);

    // The remembered paths are loaded only when the web page is shown.
    const bool web = record_.flag(LanField::webFlag);
    ui_->pages->setTabVisible(ui_->pages->indexOf(ui_->webPage), web);
    if (web) {
        const RememberedWebPaths& paths = rememberedWebPaths();
        ui_->sourceDirEdit->setText(paths.sourceDir);
        ui_->outputFileEdit->setText(paths.outputFile);
        // The upload field starts with the last output image, so an image converted in an earlier
        // window is ready to upload.
        ui_->binaryFileEdit->setText(paths.outputFile);
    }

    // The same flag is cleared when a password change is abandoned.
    record_.setFlag(LanField::BPflag, false);

    ui_->deviceNameEdit->setFocus();

    LanFormValues f;
    std::string conversionError;
    // A nonzero result means failure, with the reason in conversionError. showBasics still runs on
    // whatever f holds at that point.
    const int rc = lanFormFromRecord(record_, f, conversionError);
    showBasics(f);
    if (rc != 0) {
        // Filling stops where the conversion failed; the controls after that
        // point keep what the form gave them.
        if (host_.memo) host_.memo(qs(kFillFromRecordName));
        // conversionError lives until the function returns, so its c_str stays valid during the
        // call.
        showStandardException(conversionError.c_str());
        return;
    }
    // Reached only when the conversion succeeded.
    ui_->windowSizeCombo->setCurrentIndex(f.windowSizeIndex);
    ui_->macEdit->setText(QString::fromStdString(macText_));
    ui_->lanStatusEdit->setText(QString::fromStdString(record_.get(LanField::LS)));
    showOperation(f);
}

void LanConfigWindow::showBasics(const LanFormValues& f) {
    put(ui_->tcpListenPortEdit, f.listenPort1);
    put(ui_->deviceNameEdit, f.devName);
    ui_->modelNameEdit->setText(QString::fromStdString(modelText_));
    ui_->firmwareVersionEdit->setText(QString::fromStdString(record_.get(LanField::BV)));

    selectText(ui_->baudRateCombo, f.sBaud);
    selectText(ui_->dataFormatCombo, f.sDataFormat);
    selectText(ui_->flowControlCombo, f.sFlowCtrl);
    // Unlike the baud, data format and flow control lists, which are filled once in the
    // constructor, this list depends on the record, so it is cleared and rebuilt on each fill.
    ui_->serialInterfaceCombo->clear();
    fill(ui_->serialInterfaceCombo, serialInterfaceItems(record_));
    selectText(ui_->serialInterfaceCombo, f.sSI);

    // setField(false) also clears the field, so the delimiter texts are written only after the
    // fields are enabled.
    ui_->delimiterCheck->setChecked(f.dpStr);
    setField(ui_->firstDelimiterEdit, f.dpStr);
    setField(ui_->secondDelimiterEdit, f.dpStr);
    if (f.dpStr) {
        ui_->firstDelimiterEdit->setText(QString::fromStdString(f.dpStr0));
        ui_->secondDelimiterEdit->setText(QString::fromStdString(f.dpStr1));
    }
    ui_->packingTimeoutCheck->setChecked(f.dpTmout);
    setField(ui_->packingTimeoutEdit, f.dpTmout);
    if (f.dpTmout) ui_->packingTimeoutEdit->setText(QString::fromStdString(f.dpTmoutText));
    ui_->packingLengthCheck->setChecked(f.dpLen);
    setField(ui_->packingLengthEdit, f.dpLen);
    if (f.dpLen) ui_->packingLengthEdit->setText(QString::fromStdString(f.dpLenText));

    // IP address and mask go in as they are, even 0. The gateway uses putAddress, so a gateway of
    // 0 shows as blank.
    ui_->ipAddress->setAddress(f.ipAddress);
    ui_->subnetMask->setAddress(f.subnetMask);
    putAddress(ui_->gateway, f.gateway);
    ui_->pingCheck->setChecked(f.usingPing);
    {
        // Without the blocker, ipModeChanged would run during the set. The state is applied once,
        // explicitly, right after the blocker ends with its scope.
        const QSignalBlocker quiet(ui_->ipModeCombo);
        ui_->ipModeCombo->setCurrentIndex(f.dhcp ? kIpcfgDhcp : kIpcfgStatic);
    }
    setIpModeState(f.dhcp);

    // Without LWflag, the window-size label and combo are hidden, but formValues still reads the
    // combo's index.
    const bool lw = record_.flag(LanField::LWflag);
    ui_->windowSizeLabel->setVisible(lw);
    ui_->windowSizeCombo->setVisible(lw);
}

void LanConfigWindow::showOperation(const LanFormValues& f) {
    // CEflag gates both the DNS group's visibility and whether the DNS addresses are filled in.
    const bool ceFlag = record_.flag(LanField::CEflag);
    ui_->dnsEnableCheck->setChecked(f.dnsEnabled);
    ui_->primaryDns->setEnabled(f.dnsEnabled);
    ui_->secondaryDns->setEnabled(f.dnsEnabled);

    {
        // clear() and the refill move the current index several times. Blocking stops
        // operationModeChanged from reacting to those intermediate states before the panels are
        // set from f.opMode below.
        const QSignalBlocker quiet(ui_->operationModeCombo);
        ui_->operationModeCombo->clear();
        fill(ui_->operationModeCombo, opModeItems(record_));
        selectText(ui_->operationModeCombo, f.opMode);
    }
    // The panels follow the record's mode, which the list may not offer.
    ui_->dnsGroup->setVisible(f.opMode == kModeTcpClient && ceFlag);
    if (f.opMode == kModeTcpServer)
        showPanel(ui_->tcpServerPanel);
    else if (f.opMode == kModeTcpClient)
        showPanel(f.dnsEnabled ? ui_->tcpClientDnsPanel : ui_->tcpClientPanel);
    else if (f.opMode == kModeUdp)
        showPanel(ui_->udpPanel);
    else
        showPanel(nullptr);

    put(ui_->serverListenPortEdit, f.listenPort);
    put(ui_->clientPortEdit, f.clientPort);
    put(ui_->dnsClientPortEdit, f.clientPortDNS);
    put(ui_->remoteHostEdit, f.tcpcHost);
    put(ui_->remoteHostIpEdit, f.ipReport);
    // The client remote IP is written only when the record's CI field is non-empty. Otherwise the
    // control keeps whatever it held.
    if (!record_.get(LanField::CI).empty()) ui_->clientRemoteIp->setAddress(f.clientRemoteIp);

    // The entries hold references into f, which outlives the loop. Each row ties a check box to
    // its field and value, as for the packing fields above.
    const struct {
        QCheckBox* box;
        QLineEdit* field;
        bool on;
        const std::string& value;
    } timeouts[] = {
        {ui_->serverTimeoutCheck, ui_->serverTimeoutEdit, f.tmout, f.connTmout},
        {ui_->clientTimeoutCheck, ui_->clientTimeoutEdit, f.tmoutC, f.connTmoutC},
        {ui_->dnsTimeoutCheck, ui_->dnsTimeoutEdit, f.tmoutDNS, f.connTmoutDNS},
    };
    for (const auto& t : timeouts) {
        t.box->setChecked(t.on);
        setField(t.field, t.on);
        if (t.on) t.field->setText(QString::fromStdString(t.value));
    }
    // true maps to kConnAtSerialIn (1) and false to kConnAtStartup (0); formValues maps them back.
    ui_->connectAtCombo->setCurrentIndex(f.connAtSerialIn ? kConnAtSerialIn : kConnAtStartup);
    ui_->dnsConnectAtCombo->setCurrentIndex(f.connAtSerialInDNS ? kConnAtSerialIn : kConnAtStartup);

    // Like CI above: the UDP remote IP is set only when the record's UI field is non-empty.
    if (!record_.get(LanField::UI).empty()) ui_->udpRemoteIp->setAddress(f.udpRemoteIp);
    put(ui_->udpRemotePortEdit, f.udpRport);
    put(ui_->udpLocalPortEdit, f.udpLport);

    if (ceFlag) {
        putAddress(ui_->primaryDns, f.primaryDns);
        putAddress(ui_->secondaryDns, f.secondaryDns);
    }

    ui_->ipFilterCheck->setChecked(f.ipFilter);
    ui_->filterStartIp->setEnabled(f.ipFilter);
    ui_->filterEndIp->setEnabled(f.ipFilter);
    // Filter addresses are written only when filtering is on. When it is off they keep their
    // contents but are disabled.
    if (f.ipFilter) {
        putAddress(ui_->filterStartIp, f.filterStart);
        putAddress(ui_->filterEndIp, f.filterEnd);
    }
}

// Reads every control whatever its visibility or enabled state. A field switched off by setField
// reads as an empty string, and a blank address control reads as 0.
LanFormValues LanConfigWindow::formValues() const {
    LanFormValues f;
    f.devName = text(ui_->deviceNameEdit);
    f.listenPort1 = text(ui_->tcpListenPortEdit);
    f.sBaud = selected(ui_->baudRateCombo);
    f.sDataFormat = selected(ui_->dataFormatCombo);
    f.sFlowCtrl = selected(ui_->flowControlCombo);
    f.sSI = selected(ui_->serialInterfaceCombo);

    f.dpLen = ui_->packingLengthCheck->isChecked();
    f.dpLenText = text(ui_->packingLengthEdit);
    f.dpTmout = ui_->packingTimeoutCheck->isChecked();
    f.dpTmoutText = text(ui_->packingTimeoutEdit);
    f.dpStr = ui_->delimiterCheck->isChecked();
    f.dpStr0 = text(ui_->firstDelimiterEdit);
    f.dpStr1 = text(ui_->secondDelimiterEdit);

    f.dhcp = ui_->ipModeCombo->currentIndex() == kIpcfgDhcp;
    f.usingPing = ui_->pingCheck->isChecked();
    f.ipAddress = ui_->ipAddress->address();
    f.subnetMask = ui_->subnetMask->address();
    f.gateway = ui_->gateway->address();
    // Read even when LWflag hides the combo, so it can be -1.
    f.windowSizeIndex = ui_->windowSizeCombo->currentIndex();

    f.opMode = selected(ui_->operationModeCombo);
    f.listenPort = text(ui_->serverListenPortEdit);
    f.tmout = ui_->serverTimeoutCheck->isChecked();
    f.connTmout = text(ui_->serverTimeoutEdit);

    f.clientRemoteIp = ui_->clientRemoteIp->address();
    f.clientPort = text(ui_->clientPortEdit);
    f.connAtSerialIn = ui_->connectAtCombo->currentIndex() == kConnAtSerialIn;
    f.tmoutC = ui_->clientTimeoutCheck->isChecked();
    f.connTmoutC = text(ui_->clientTimeoutEdit);

    f.dnsEnabled = ui_->dnsEnableCheck->isChecked();
    f.primaryDns = ui_->primaryDns->address();
    f.secondaryDns = ui_->secondaryDns->address();
    f.tcpcHost = text(ui_->remoteHostEdit);
    f.ipReport = text(ui_->remoteHostIpEdit);
    f.clientPortDNS = text(ui_->dnsClientPortEdit);
    f.connAtSerialInDNS = ui_->dnsConnectAtCombo->currentIndex() == kConnAtSerialIn;
    f.tmoutDNS = ui_->dnsTimeoutCheck->isChecked();
    f.connTmoutDNS = text(ui_->dnsTimeoutEdit);

    f.udpRemoteIp = ui_->udpRemoteIp->address();
    f.udpRport = text(ui_->udpRemotePortEdit);
    f.udpLport = text(ui_->udpLocalPortEdit);

    f.ipFilter = ui_->ipFilterCheck->isChecked();
    f.filterStart = ui_->filterStartIp->address();
    f.filterEnd = ui_->filterEndIp->address();
    return f;
}

int LanConfigWindow::checkBeforeSave() {
    // The free function does all the checking. This method only shows a failure and maps the
    // outcome to 0 or -1.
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
    // Reached only for an outcome outside the three listed cases, which counts as a failure.
    return -1;
}

// Maps a check's control id to its widget. LanControl::none, and any value not listed, gives
// nullptr.
QWidget* LanConfigWindow::control(LanControl c) const {
    switch (c) {
        case LanControl::none:
            return nullptr;
        case LanControl::deviceNameEdit:
            return ui_->deviceNameEdit;
        case LanControl::packingLengthEdit:
            return ui_->packingLengthEdit;
        case LanControl::packingTimeoutEdit:
            return ui_->packingTimeoutEdit;
        case LanControl::firstDelimiterEdit:
            return ui_->firstDelimiterEdit;
        case LanControl::secondDelimiterEdit:
            return ui_->secondDelimiterEdit;
        case LanControl::ipAddress:
            return ui_->ipAddress;
        case LanControl::subnetMask:
            return ui_->subnetMask;
        case LanControl::serverListenPortEdit:
            return ui_->serverListenPortEdit;
        case LanControl::serverTimeoutEdit:
            return ui_->serverTimeoutEdit;
        case LanControl::primaryDns:
            return ui_->primaryDns;
        case LanControl::remoteHostEdit:
            return ui_->remoteHostEdit;
        case LanControl::dnsClientPortEdit:
            return ui_->dnsClientPortEdit;
        case LanControl::dnsTimeoutEdit:
            return ui_->dnsTimeoutEdit;
        case LanControl::clientRemoteIp:
            return ui_->clientRemoteIp;
        case LanControl::clientPortEdit:
            return ui_->clientPortEdit;
        case LanControl::clientTimeoutEdit:
            return ui_->clientTimeoutEdit;
        case LanControl::udpRemoteIp:
            return ui_->udpRemoteIp;
        case LanControl::udpRemotePortEdit:
            return ui_->udpRemotePortEdit;
        case LanControl::udpLocalPortEdit:
            return ui_->udpLocalPortEdit;
        case LanControl::filterStartIp:
            return ui_->filterStartIp;
        case LanControl::filterEndIp:
            return ui_->filterEndIp;
    }
    return nullptr;
}

void LanConfigWindow::focusControl(LanControl c) {
    QWidget* w = control(c);
    // A check with no control to point at just leaves the focus where it is.
    if (!w) return;
    // The control may sit on another page than the one in front.
    for (int i = 0; i < ui_->pages->count(); ++i)
        if (ui_->pages->widget(i)->isAncestorOf(w)) ui_->pages->setCurrentIndex(i);
    // qobject_cast gives null for any other widget type, which then gets plain focus.
    if (auto* ip = qobject_cast<IpAddressEdit*>(w))
        ip->focusFirst();
    else
        w->setFocus();
}

void LanConfigWindow::saveToModule() {
    // A failed check has already shown its own message. Only a valid form reaches the confirmation
    // box.
    if (checkBeforeSave() != 0) return;
    if (!messageBoxes().confirm(kSaveConfirm)) return;

    DeviceJob job{"", ipText_, macText_, password_, ""};
    job.laEnabled = host_.switches.laEnabled != 0;
    job.debug = host_.switches.debugFlag != 0;
    // hostIp and routes are dereferenced without a check, so the host must supply both, and
    // settingsProgress too.
    LanSettingsWriter writer(*host_.hostIp, *host_.routes, job, record_, host_.key, host_.timing);
    host_.settingsProgress->prepare();
    // The shared progress window opens over this window.
    host_.settingsProgress->move(
        frameGeometry().center() -
        QPoint(host_.settingsProgress->width() / 2, host_.settingsProgress->height() / 2));
    // memo is copied so the line callback holds its own function object instead of reaching into
    // host_.
    const auto memo = host_.memo;
    // The outcome is used right after run returns, so run returns only after the worker ends. That
    // keeps writer, captured by reference on this stack frame, alive for the whole job.
    const auto outcome = WorkerRunner::run(
        *host_.settingsProgress, "TCPcmdsetThread",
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
    // On success the window closes before the question, so the broadcast search runs with the
    // window already on its way out.
    if (outcome.result == LanWriteResult::Ok) {
        close();
        if (messageBoxes().show(kCaptionFinished, kSaveDone, BoxIcon::Information,
                                BoxButtons::YesNo) == BoxAnswer::Yes &&
            broadcastSearch)
            broadcastSearch();
        return;
    }
    // A result with no message closes the window without a box.
    if (const std::string_view message = resultMessage(outcome.result); !message.empty())
        messageBoxes().error(message);
    close();
}

void LanConfigWindow::acceptPasswordChange() {
    // Returns an optional refusal text: a message when the change is refused, nothing when it is
    // accepted.
    const auto refusal =
        ::acceptPasswordChange(text(ui_->oldPasswordEdit), text(ui_->newPasswordEdit),
                               text(ui_->retypePasswordEdit), password_, record_);
    if (refusal)
        messageBoxes().error(*refusal);
    else
        messageBoxes().finished(kNewPasswordAccepted);
}

void LanConfigWindow::abandonPasswordChange() {
    // Clears the flag and the three password fields so the next attempt starts empty.
    record_.setFlag(LanField::BPflag, false);
    ui_->oldPasswordEdit->clear();
    ui_->newPasswordEdit->clear();
    ui_->retypePasswordEdit->clear();
}

void LanConfigWindow::chooseSourceDir() {
    // The dialog starts at the remembered directory, not the field's current text. A cancelled
    // dialog returns nothing and leaves the field unchanged.
    if (const auto dir =
            fileDialogs().directory(kSourceDirTitle, rememberedWebPaths().sourceDir.toStdString()))
        ui_->sourceDirEdit->setText(QString::fromStdString(*dir));
}

void LanConfigWindow::chooseOutputFile() {
    // "anf" is passed as the default suffix for the saved file name.
    if (const auto file = fileDialogs().saveFile(kSaveImageTitle, kImageFilter, "anf"))
        ui_->outputFileEdit->setText(QString::fromStdString(*file));
}

void LanConfigWindow::chooseBinaryFile() {
    if (const auto file = fileDialogs().openFile(kOpenImageTitle, kImageFilter))
        ui_->binaryFileEdit->setText(QString::fromStdString(*file));
}

UpgradeProgressWindow& LanConfigWindow::upgradeProgress() {
    // Created once, as a child of this window, so it is destroyed with the window. It is
    // re-centred on every call because the window may have moved since the last run.
    if (!upgradeProgress_) upgradeProgress_ = new UpgradeProgressWindow(this);
    // It opens over this window.
    upgradeProgress_->move(frameGeometry().center() -
                           QPoint(upgradeProgress_->width() / 2, upgradeProgress_->height() / 2));
    return *upgradeProgress_;
}

void LanConfigWindow::convertWebFiles() {
    const QString sourceDir = ui_->sourceDirEdit->text();
    // An empty field, or a path that is not an existing directory, is refused before anything
    // runs.
    if (sourceDir.isEmpty() || !QFileInfo(sourceDir).isDir()) {
        messageBoxes().error(kInvalidSourceDir);
        return;
    }
    const QString output = ui_->outputFileEdit->text();
    // The suffix test is case-sensitive, so a name that differs from kWebImageExtension only in
    // letter case is refused.
    if (!output.endsWith(qs(kWebImageExtension), Qt::CaseSensitive)) {
        messageBoxes().error(kInvalidOutputFile);
        return;
    }
    RememberedWebPaths& paths = rememberedWebPaths();
    // Both paths are remembered before the conversion runs, so they stick even if it fails or is
    // cancelled. left() keeps at most kRememberedPathMax (255) characters.
    paths.sourceDir = sourceDir.left(kRememberedPathMax);
    paths.outputFile = output.left(kRememberedPathMax);

    WebImageConverter converter(sourceDir.toStdString(), output.toStdString(),
                                siteSettings().webHeaderBlock);
    UpgradeProgressWindow& progress = upgradeProgress();
    progress.prepare(qs(kConvertText));
    const auto memo = host_.memo;
    const auto outcome = WorkerRunner::run(
        progress, "convertThread", [&converter](WorkerContext& ctx) { return converter.run(ctx); },
        [memo](const std::string& line) {
            if (memo) memo(QString::fromStdString(line));
        },
        host_.trace);
    // A cancel or an exception shows nothing and leaves the upload field unchanged.
    if (outcome.cancelled || outcome.threw) return;
    if (outcome.result == ConvertResult::Ok) {
        messageBoxes().finished(kConvertDone);
        // Puts the new image in the upload field so it can be sent straight away.
        ui_->binaryFileEdit->setText(output);
        return;
    }
    if (const std::string_view message = resultMessage(outcome.result); !message.empty())
        messageBoxes().error(message);
}

void LanConfigWindow::uploadWebImage() {
    const std::string path = text(ui_->binaryFileEdit);
    // The file is checked before the confirmation box, so a bad path never reaches the question.
    if (const ImageFileCheck check = checkImageFile(path); check != ImageFileCheck::Ok) {
        messageBoxes().error(checkMessage(check));
        return;
    }
    if (!messageBoxes().confirm(kUploadConfirm)) return;
    // Remembered once the user confirms, before the upload runs, whatever its outcome.
    rememberedWebPaths().outputFile = QString::fromStdString(path).left(kRememberedPathMax);

    DeviceJob job{"", ipText_, macText_, password_, path};
    job.laEnabled = host_.switches.laEnabled != 0;
    job.debug = host_.switches.debugFlag != 0;
    // Uses webTiming_, so a setWebUploadTiming call made before the upload takes effect here.
    WebUploader uploader(*host_.hostIp, *host_.routes, job, host_.key, webTiming_);
    UpgradeProgressWindow& progress = upgradeProgress();
    progress.prepare(qs(kUploadingText));
    const auto memo = host_.memo;
    const auto outcome = WorkerRunner::run(
        progress, "uploadThread", [&uploader](WorkerContext& ctx) { return uploader.run(ctx); },
        [memo](const std::string& line) {
            if (memo) memo(QString::fromStdString(line));
        },
        host_.trace);
    if (outcome.cancelled || outcome.threw) return;
    if (outcome.result == UploadResult::Ok) {
        messageBoxes().finished(kUploadDone);
        return;
    }
    if (const std::string_view message = resultMessage(outcome.result); !message.empty())
        messageBoxes().error(message);
}

// Runs on each index change, including user edits. -1 counts as static.
void LanConfigWindow::ipModeChanged() {
    setIpModeState(ui_->ipModeCombo->currentIndex() == kIpcfgDhcp);
}

void LanConfigWindow::setIpModeState(bool dhcp) {
    ui_->ipAddress->setEnabled(!dhcp);
    ui_->subnetMask->setEnabled(!dhcp);
    ui_->gateway->setEnabled(!dhcp);
    // Under DHCP the ping check is hidden, not just disabled.
    ui_->pingCheck->setVisible(!dhcp);
}

void LanConfigWindow::operationModeChanged() {
    const std::string mode = selected(ui_->operationModeCombo);
    const bool client = mode == kModeTcpClient;
    // The DNS group appears only in TCP client mode on a record with CEflag.
    ui_->dnsGroup->setVisible(client && record_.flag(LanField::CEflag));
    if (mode == kModeTcpServer)
        showPanel(ui_->tcpServerPanel);
    else if (client)
        showPanel(record_.flag(LanField::CEflag) && ui_->dnsEnableCheck->isChecked()
                      ? ui_->tcpClientDnsPanel
                      : ui_->tcpClientPanel);
    else if (mode == kModeUdp)
        showPanel(ui_->udpPanel);
    else
        showPanel(nullptr);
}

void LanConfigWindow::dnsEnableChanged() {
    const bool on = ui_->dnsEnableCheck->isChecked();
    // Switches between the two client panels without checking the mode.
    showPanel(on ? ui_->tcpClientDnsPanel : ui_->tcpClientPanel);
    ui_->primaryDns->setEnabled(on);
    ui_->secondaryDns->setEnabled(on);
}

void LanConfigWindow::ipFilterChanged() {
    const bool on = ui_->ipFilterCheck->isChecked();
    ui_->filterStartIp->setEnabled(on);
    ui_->filterEndIp->setEnabled(on);
}

void LanConfigWindow::showPanel(QWidget* panel) {
    // A null panel shows noModePanel, so the stack always has a page in front.
    ui_->modePanels->setCurrentWidget(panel ? panel : ui_->noModePanel);
}

void LanConfigWindow::setField(QLineEdit* edit, bool on) {
    // An editable field has the window colour, a switched-off one the button
    // colour, so that the off state reads at a glance.
    QPalette p = edit->palette();
    p.setColor(QPalette::Base,
               QApplication::palette().color(on ? QPalette::Base : QPalette::Button));
    edit->setPalette(p);
    edit->setEnabled(on);
    // Clearing means a re-enabled field starts empty, and a switched-off field reads as "" in
    // formValues.
    if (!on) edit->clear();
}

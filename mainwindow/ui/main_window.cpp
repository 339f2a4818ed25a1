/*
 * Builds the main window from the program's profile and drives its searches and function-tree
 * actions. The first showing queues startNetwork, which reads the host addresses and starts a 500
 * ms single-shot timer whose timeout begins the first broadcast search. startSearch runs a
 * BroadcastSearch worker under the search progress window, then reads the table's row count, adds
 * the profile's after-search tree items when rows exist and emits searchFinished. The device
 * actions themselves are not carried out here: the request signals carry the selected row to other
 * objects, and markOpen and markClosed keep the open-configuration list and the table's painting
 * in step.
 */
#include "mainwindow/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidgetItem>

#include "mainwindow/ui/device_table_model.h"
#include "mainwindow/ui/search_by_ip_dialog.h"
#include "shell/message_boxes.h"
#include "shell/ui/standard_progress_window.h"
#include "shell/ui/worker_runner.h"
#include "ui_main_window.h"

namespace {
// Copies exactly text.size() bytes as UTF-8, so a string_view that is not NUL-terminated converts
// correctly.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

// The route helper gets the profile's refusal rule, a memo callback that forwards each line to the
// GUI thread, and the trace log's sink or an empty Trace when the context holds no log.
MainWindow::MainWindow(ProgramContext& program, QWidget* parent)
    : QWidget(parent),
      context_(program),
      program_(program.program),
      profile_(mainWindowProfile(program_)),
      ui_(std::make_unique<Ui::MainWindow>()),
      table_(program_),
      replies_(program_),
      routes_({profile_.routeRefusalFails,
               [this](const std::string& line) {
                   // Workers call this from their own threads.
                   QMetaObject::invokeMethod(
                       this, [this, l = QString::fromStdString(line)] { appendMessage(l); },
                       Qt::QueuedConnection);
               },
               program.trace ? program.trace->sink() : NetRoutes::Trace{}}) {
    ui_->setupUi(this);
    resize(profile_.designedWidth, profile_.designedHeight);
    if (!profile_.caption.empty()) setWindowTitle(qs(profile_.caption));

    // The model reads table_ and openConfigs_ through references and gets the profile's
    // minCellsForColour; as a Qt child it is deleted with this window.
    model_ = new DeviceTableModel(table_, openConfigs_, profile_.minCellsForColour, this);
    ui_->deviceList->setModel(model_);
    ui_->deviceList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Columns follow what the devices report; the user may still drag them.
    connect(model_, &QAbstractItemModel::rowsInserted, ui_->deviceList,
            &QTableView::resizeColumnsToContents);
    // Rows are six pixels taller than one line of the list's font.
    ui_->deviceList->verticalHeader()->setDefaultSectionSize(
        ui_->deviceList->fontMetrics().height() + 6);

    // A profile with tree items shows the tree and hides the button column; one without shows the
    // buttons. The ad-hoc button starts hidden in every profile.
    const bool hasTree = !profile_.treeItems.empty();
    ui_->functionTree->setVisible(hasTree);
    ui_->actionButtons->setVisible(!hasTree);
    ui_->adhocButton->setVisible(false);
    // The Wi-Fi managers' tree carries longer items than QXLanMgr's.
    const int left = !hasTree ? 170 : profile_.treeItems.size() > 2 ? 190 : 140;
    // Example: with a designed width of 800 and a two-item tree, left is 140 and the panes get 140
    // and 660; with no tree they get 170 and 630.
    ui_->bodySplitter->setSizes({left, profile_.designedWidth - left});
    // Example: a designed height of 600 splits into 400 for the upper pane and 200 for the lower.
    ui_->rightSplitter->setSizes({profile_.designedHeight * 2 / 3, profile_.designedHeight / 3});

    // startNetwork starts this timer; until it fires, searchStartPending reports true.
    searchStartTimer_.setObjectName("searchStartTimer");
    searchStartTimer_.setInterval(500);
    searchStartTimer_.setSingleShot(true);
    connect(&searchStartTimer_, &QTimer::timeout, this, [this] {
        searchStartTimer_.stop();
        startSearch(true, {});
    });

    connect(ui_->exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->functionTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { runTreeItem(item); });
    connect(ui_->deviceList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateChangeSettingsButton(); });
    // A double-click and the Change Settings button both end in openSelectedDevice, which does
    // nothing without a selection.
    connect(ui_->deviceList, &QAbstractItemView::doubleClicked, this,
            [this] { openSelectedDevice(); });
    connect(ui_->changeSettingsButton, &QPushButton::clicked, this,
            [this] { openSelectedDevice(); });
    connect(ui_->broadcastButton, &QPushButton::clicked, this, [this] { startSearch(true, {}); });
    connect(ui_->searchByIpButton, &QPushButton::clicked, this, [this] { searchByIp(); });
    connect(ui_->usbSettingsButton, &QPushButton::clicked, this,
            [this] { emit usbSettingsRequested(); });
    connect(ui_->adhocButton, &QPushButton::clicked, this, [this] { emit adhocRequested(); });
}

MainWindow::~MainWindow() = default;

// Either pointer may be null; startSearch and searchByIp then return without doing anything.
void MainWindow::setSearchWindows(StandardProgressWindow* searchProgress,
                                  SearchByIpDialog* searchByIpDialog) {
    searchProgress_ = searchProgress;
    searchByIpDialog_ = searchByIpDialog;
}

// started_ limits the start-up step to the first showing; later showings only run the base
// handler.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!started_) {
        started_ = true;
        // After the window is on screen, so that a failure box has its owner.
        QMetaObject::invokeMethod(
            this, [this] { startNetwork(); }, Qt::QueuedConnection);
    }
}

// Runs again from a clean state: message list, table model and tree are cleared, and the profile
// may force usbMode to 1 before the host addresses are read.
void MainWindow::startNetwork() {
    ui_->messageList->clear();
    model_->clear();
    buildTree();
    if (profile_.forcesUsbMode) context_.switches.usbMode = 1;
    if (!profile_.caption.empty()) setWindowTitle(qs(profile_.caption));

    // On failure the error box is shown, networkReady_ is left unset and no search is queued, yet
    // startupDone is still emitted so that waiters are released.
    if (!rebuildHostAddresses()) {
        messageBoxes().error(kMsgLocalIpFailed);
        emit startupDone();
        return;
    }
    networkReady_ = true;
    openConfigs_.clear();
    searchRunning_ = false;
    askRebroadcast_ = false;
    searchStartTimer_.start();
    emit startupDone();
}

// readHostAddresses fills hostIp_; each memo line it produces goes into the message list.
bool MainWindow::rebuildHostAddresses() {
    return readHostAddresses(
        hostIp_, [this](const std::string& line) { appendMessage(QString::fromStdString(line)); });
}

// One root labelled kTreeRoot with one child per profile item, all expanded, with the root current
// so that a first click on any child counts as a change.
void MainWindow::buildTree() {
    ui_->functionTree->clear();
    treeRoot_ = nullptr;
    if (profile_.treeItems.empty()) return;
    treeRoot_ = new QTreeWidgetItem(ui_->functionTree, {qs(kTreeRoot)});
    for (std::string_view item : profile_.treeItems) new QTreeWidgetItem(treeRoot_, {qs(item)});
    ui_->functionTree->expandAll();
    ui_->functionTree->setCurrentItem(treeRoot_);
}

// Walks backwards so that takeChild does not shift the indices still to be visited; every child
// with matching text is removed, duplicates included.
void MainWindow::removeTreeItem(std::string_view text) {
    if (!treeRoot_) return;
    for (int i = treeRoot_->childCount() - 1; i >= 0; --i)
        if (treeRoot_->child(i)->text(0) == qs(text)) delete treeRoot_->takeChild(i);
}

void MainWindow::appendMessage(const QString& line) {
    ui_->messageList->appendPlainText(line);
}

// Example: a frame centre of (500, 400) and a 200 by 100 dialog move the dialog's top-left corner
// to (400, 350).
void MainWindow::centreOverThis(QWidget& dialog) const {
    dialog.move(frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

// Ignored while a search runs or when no progress window was set. The after-search items are
// removed first, so they only come back after a search that finds rows.
void MainWindow::startSearch(bool broadcast, const QString& target) {
    if (searchRunning_ || !searchProgress_) return;
    model_->clear();
    ui_->changeSettingsButton->setEnabled(false);
    searchRunning_ = true;
    for (std::string_view item : profile_.afterSearchItems) removeTreeItem(item);

    BroadcastSearch worker(program_, broadcast, target.toStdString(), hostIp_, replies_, table_,
                           context_.switches.debugFlag != 0, searchTiming_);
    // The search progress window is prepared and centred before it opens over this window.
    searchProgress_->prepareForSearch();
    centreOverThis(*searchProgress_);
    WorkerRunner::run(
        *searchProgress_, "UDPsearchThread",
        [&worker](WorkerContext& ctx) { return worker.run(ctx); },
        [this](const std::string& line) { appendMessage(QString::fromStdString(line)); },
        context_.trace);
    // Once run returns, the search is over: the flag is cleared and the window repainted before
    // the table's rows are counted.
    searchRunning_ = false;
    repaint();

    const int rows = table_.rowCount();
    // Only items not yet under the root are added, so repeated searches never duplicate them;
    // searchFinished is emitted with the count even when it is zero.
    if (rows > 0 && treeRoot_) {
        for (std::string_view item : profile_.afterSearchItems) {
            bool present = false;
            for (int i = 0; i < treeRoot_->childCount(); ++i)
                present = present || treeRoot_->child(i)->text(0) == qs(item);
            if (!present) new QTreeWidgetItem(treeRoot_, {qs(item)});
        }
        ui_->functionTree->expandAll();
    }
    emit searchFinished(rows);
}

void MainWindow::searchByIp() {
    if (searchRunning_ || !searchByIpDialog_) return;
    centreOverThis(*searchByIpDialog_);
    // Cancelling the dialog or accepting it with an empty address starts no search.
    if (searchByIpDialog_->exec() != QDialog::Accepted) return;
    const QString target = searchByIpDialog_->address();
    if (!target.isEmpty()) startSearch(false, target);
}

// Dispatches on the clicked item's text; the root or any unmatched text does nothing beyond
// reselecting the root.
void MainWindow::runTreeItem(QTreeWidgetItem* item) {
    if (!item) return;
    if (!networkReady_) {
        messageBoxes().error(kMsgNetworkStartup);
        return;
    }
    // When the query reports a network switch, the host addresses are read again; a failure also
    // clears networkReady_, so later clicks show the start-up error until startNetwork succeeds.
    if (networkChangedQuery_ && networkChangedQuery_() && !rebuildHostAddresses()) {
        messageBoxes().error(kMsgLocalIpFailed);
        networkReady_ = false;
        return;
    }
    const QString text = item->text(0);
    if (text == qs(kItemBroadcast)) {
        startSearch(true, {});
    } else if (text == qs(kItemSearchByIp)) {
        searchByIp();
    } else if (text == qs(kItemAdhoc)) {
        emit adhocRequested();
    } else if (text == qs(kItemUsb)) {
        emit usbSettingsRequested();
    } else if (text == qs(kItemUpgrade)) {
        if (const int row = deviceForAction(); row >= 0) emit upgradeRequested(row);
    } else if (text == qs(kItemReboot)) {
        if (const int row = deviceForAction(); row >= 0) emit rebootRequested(row);
    }
    // The root is selected again so that the same item can be clicked again.
    if (treeRoot_) ui_->functionTree->setCurrentItem(treeRoot_);
}

// The first selected row, or -1 when nothing is selected.
int MainWindow::selectedRow() const {
    const auto rows = ui_->deviceList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The device is identified by the cell in the MAC address column; a device whose configuration
// window is open is refused with an error box.
int MainWindow::deviceForAction() {
    const int row = selectedRow();
    if (row < 0) {
        messageBoxes().error(kMsgSelectFirst);
        return -1;
    }
    const int mac = table_.columnOf(ColumnField::MacAddress);
    if (openConfigs_.isOpen(table_.cell(row, mac))) {
        messageBoxes().error(kMsgExitConfigFirst);
        return -1;
    }
    return row;
}

void MainWindow::updateChangeSettingsButton() {
    ui_->changeSettingsButton->setEnabled(selectedRow() >= 0);
}

void MainWindow::openSelectedDevice() {
    if (const int row = selectedRow(); row >= 0) emit openDeviceRequested(row);
}

// Returns false, without repainting, when the list's markOpen refuses the address.
bool MainWindow::markOpen(const std::string& mac) {
    if (!openConfigs_.markOpen(mac)) return false;
    model_->repaint();
    return true;
}

void MainWindow::markClosed(const std::string& mac) {
    openConfigs_.markClosed(mac);
    model_->repaint();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // onClosed_ runs only when the close was accepted, not when the base handler or a caller
    // ignored it.
    if (event->isAccepted() && onClosed_) onClosed_();
}

// Only mgr reacts to activation. The flag is cleared before the question box opens, so the
// activation that follows closing the box does not ask again; an accepted search is queued to run
// after this event is handled.
bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && program_ == Deliverable::mgr) {
        const bool ask = askRebroadcast_;
        askRebroadcast_ = false;
        if (ask && messageBoxes().show(kCaptionBroadcast, kMsgRebroadcast, BoxIcon::Question,
                                       BoxButtons::OkCancel) == BoxAnswer::Ok)
            QMetaObject::invokeMethod(
                this, [this] { startSearch(true, {}); }, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

/*
 * Opens mgr's settings windows in answer to the main window's signals: each device opening builds
 * a new network-mode SettingsWindow on the row's record, while USB requests reuse one window held
 * in a QPointer. Both kinds receive the same shared state, plus the main window's route helpers,
 * message list, trace sink and save timing through withSaveHelpers. watch then turns a successful
 * save into a rebroadcast offer at the main window's next activation.
 */
#include "mainwindow/ui/mgr_settings_actions.h"

#include <QApplication>

#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/main_window.h"
#include "shell/trace_log.h"
#include "usb/ui/settings_window.h"
#include "usb/usb_settings_read.h"

namespace {
// Latin-1 conversion bounded by the view's size.
QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// Parented to the main window, so it is deleted with it; the USB options are fixed here, with the
// debug-mode file checked once.
MgrSettingsActions::MgrSettingsActions(MainWindow& mainWindow)
    : QObject(&mainWindow),
      main_(mainWindow),
      usbOptions_(usbChannelOptions(Deliverable::mgr, {}, mainWindow.context().site,
                                    debugModeFileExists())) {
    connect(&mainWindow, &MainWindow::openDeviceRequested, this, &MgrSettingsActions::openDevice);
    connect(&mainWindow, &MainWindow::usbSettingsRequested, this,
            &MgrSettingsActions::openUsbSettings);
}

void MgrSettingsActions::openDevice(int row) {
    const DeviceTable& table = main_.deviceTable();
    SettingsWindowSetup setup;
    setup.mode = SettingsMode::Network;
    setup.record = table.record(row);
    setup.sourceIp = table.cell(row, table.columnOf(ColumnField::SourceIP));
    // Any nonzero protocol version selects the framed protocol.
    setup.framedProtocol = table.protocolVersion(row) != 0;
    setup.crossNetMode = main_.crossNetMode();
    setup.selectedModel = main_.selectedModel().toStdString();
    setup.mainCaption = main_.windowTitle();
    withSaveHelpers(setup);
    // A window of its own, deleted when it closes or at the latest with the
    // main window.
    auto* window = new SettingsWindow(std::move(setup), shared_, &main_);
    watch(window);
    window->show();
}

void MgrSettingsActions::openUsbSettings() {
    // The QPointer turns null once the USB window is deleted, so a new one is built on the next
    // request.
    if (!usbWindow_) {
        SettingsWindowSetup setup;
        setup.mode = SettingsMode::Usb;
        setup.crossNetMode = main_.crossNetMode();
        setup.selectedModel = main_.selectedModel().toStdString();
        setup.mainCaption = main_.windowTitle();
        setup.usb = usbOptions_;
        // The USB channel gets the model the main window holds at creation time; later model
        // changes do not reach an existing window.
        setup.usb.selectedModel = setup.selectedModel;
        withSaveHelpers(setup);
        usbWindow_ = new SettingsWindow(std::move(setup), shared_, &main_);
        watch(usbWindow_);
    }
    main_.appendMessage(qs(kMsgReadByUsb));
    QApplication::beep();
    usbWindow_->show();
    usbWindow_->raise();
    usbWindow_->activateWindow();
}

void MgrSettingsActions::withSaveHelpers(SettingsWindowSetup& setup) {
    setup.routes = &main_.routes();
    setup.memo = [this](const std::string& line) {
        main_.appendMessage(QString::fromStdString(line));
    };
    if (TraceLog* trace = main_.context().trace) setup.trace = trace->sink();
    setup.saveTiming = saveTiming_;
}

void MgrSettingsActions::watch(SettingsWindow* window) {
    // A successful save sets the rebroadcast flag; an unsaved close leaves the flag as it was
    // rather than clearing it.
    connect(window, &SettingsWindow::closed, this, [this, window] {
        if (window->saveSucceeded()) main_.setAskRebroadcast(true);
    });
}

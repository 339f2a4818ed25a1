/*
 * Opens a new USB settings window each time the main window asks for one. Each window gets the
 * program, its switches, the channel options and the one shared settings state, and takes its
 * caption from the main window's.
 */
#include "mainwindow/ui/usb_window_actions.h"

#include "mainwindow/main_window_profile.h"
#include "mainwindow/ui/main_window.h"
#include "shell/trace_log.h"
#include "usb/ui/wifi_manager_usb_window.h"

UsbWindowActions::UsbWindowActions(MainWindow& mainWindow)
    : QObject(&mainWindow), main_(mainWindow) {
    connect(&mainWindow, &MainWindow::usbSettingsRequested, this, [this] { openUsbWindow(); });
}

UsbChannelOptions UsbWindowActions::channelOptions() const {
    // Options handed in by setChannelOptions win; otherwise they are worked out again at every
    // opening, so a change to the debug mode file shows in the next window.
    if (fixedOptions_) return *fixedOptions_;
    // These programs have no launcher: no model is selected, any supported
    // printer they know is taken.
    return usbChannelOptions(main_.program(), {}, main_.context().site, debugModeFileExists());
}

ManagerUsbWindow* UsbWindowActions::openUsbWindow() {
    const ProgramContext& program = main_.context();
    ManagerUsbWindowSetup setup{program.program, program.switches, channelOptions(), shared_};
    auto* window = new ManagerUsbWindow(std::move(setup), &main_);
    window->setWindowTitle(main_.windowTitle() +
                           QString::fromLatin1(kCaptionSuffixUsb.data(), kCaptionSuffixUsb.size()));
    window->show();
    return window;
}

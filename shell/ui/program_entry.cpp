/*
 * Runs a program from command line to exit: it builds the ProgramContext, opens the trace log for
 * QXLanMgr, creates the guarded application, installs the Qt message boxes and file dialogs, lets
 * the setup create its windows, then runs the loop until the first window closes. Both catch sites
 * route exceptions into showStandardException, and the boxes and dialogs are uninstalled only
 * after the windows are destroyed.
 */
#include "shell/ui/program_entry.h"

#include <QEvent>
#include <exception>

#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "shell/site_settings.h"
#include "shell/switches.h"
#include "shell/trace_log.h"
#include "shell/ui/qt_file_dialogs.h"
#include "shell/ui/qt_message_boxes.h"

namespace {

// Ends the program when the main window closes, even while other non-modal
// windows (configuration windows) are still open.
class QuitOnClose : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void showStandardException(const char* what) {
    const QString caption = QApplication::applicationDisplayName();
    // Qt falls back to the application name as display name when no title was set.
    messageBoxes().show(caption.toStdString(), what, BoxIcon::Error, BoxButtons::Ok);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showStandardException(e.what());
    } catch (...) {
        showStandardException("???");
    }
    // After an exception the event counts as unhandled and the loop goes on.
    return false;
}

int runProgram(int argc, char** argv, const ProgramSetup& setup) {
    ProgramContext program{setup.who, scanSwitches(joinArguments(argc, argv), setup.who),
                           siteSettings(), &traceLog()};
    if (setup.who == Deliverable::QXLanMgr) program.trace->open();

    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(deliverableName(setup.who).data()));
    if (!setup.title.empty())
        QApplication::setApplicationDisplayName(
            QString::fromUtf8(setup.title.data(), static_cast<qsizetype>(setup.title.size())));

    QtMessageBoxes boxes;
    installMessageBoxes(&boxes);
    QtFileDialogs qtFileDialogs;
    installFileDialogs(&qtFileDialogs);
    try {
        WindowSet windows;
        QuitOnClose quitter;
        if (setup.createWindows) setup.createWindows(windows, program);
        // With no windows the loop never starts and the program ends at once, still returning 0.
        if (QWidget* main = windows.mainWindow()) {
            boxes.setOwner(main);
            qtFileDialogs.setOwner(main);
            main->installEventFilter(&quitter);
            main->show();
            app.exec();
        }
    } catch (const std::exception& e) {
        showStandardException(e.what());
    } catch (...) {
        showStandardException("???");
    }
    installFileDialogs(nullptr);
    installMessageBoxes(nullptr);
    program.trace->close();
    return 0;
}

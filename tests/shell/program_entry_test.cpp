// The shared start-up sequence, run for real on the offscreen platform.
#include "shell/ui/program_entry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "shell/switches.h"

namespace {

// Answers every modal box that appears and records its caption and text; the
// timer belongs to the application and ends with it.
void answerBoxes(QStringList& seen) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&seen] {
        // Only message boxes are answered; other modal widgets are left alone. Clicking Ok closes
        // the box so the code that showed it can go on.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << box->windowTitle() + "|" + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer->start();
}

// Throws from a zero-delay timer, so the exception is raised inside the running event loop and not
// during construction. With false it throws an int, which is not a std::exception.
class Thrower : public QWidget {
  public:
    explicit Thrower(bool stdException) {
        QTimer::singleShot(0, this, [stdException] {
            if (stdException) throw std::runtime_error("device table corrupt");
            throw 42;
        });
    }
};

// Global because the Named constructors have nowhere else to record; the test that reads it clears
// it first.
std::vector<std::string> createdOrder;

template <int N>
struct Named : QWidget {
    Named() { createdOrder.push_back("W" + std::to_string(N)); }
};

// Prepends a program name as argv[0]; the const_cast is needed because runProgram takes char** as
// main does.
int runWith(std::vector<const char*> args, const ProgramSetup& setup) {
    args.insert(args.begin(), "prog");
    return runProgram(static_cast<int>(args.size()), const_cast<char**>(args.data()), setup);
}

// The switches "-p" and "-o" are expected to set ipConfigEnabled to 1 and leave laEnabled at 0.
// The setup callback also gets a non-null trace log.
TEST(ProgramEntry, CreatesWindowsInOrderSetsTitleAndSwitchesAndEndsWithMainWindow) {
    createdOrder.clear();
    QString title;
    std::size_t windows = 0;
    Switches switches;
    bool traceLogHanded = false;
    const int rc =
        runWith({"-p", "-o"},
                {Deliverable::QXLanMgr, "Some Title", [&](WindowSet& w, ProgramContext& program) {
                     w.create<Named<1>>();
                     w.create<Named<2>>();
                     w.create<Named<3>>();
                     windows = w.size();
                     title = QApplication::applicationDisplayName();
                     switches = program.switches;
                     traceLogHanded = program.trace != nullptr;
                     // Closing the main window after 50 ms ends the event loop, so runProgram
                     // returns 0.
                     QTimer::singleShot(50, w.mainWindow(), [m = w.mainWindow()] { m->close(); });
                 }});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(createdOrder, (std::vector<std::string>{"W1", "W2", "W3"}));
    EXPECT_EQ(windows, 3u);
    EXPECT_EQ(title, "Some Title");
    EXPECT_EQ(switches.ipConfigEnabled, 1);
    EXPECT_EQ(switches.laEnabled, 0);
    EXPECT_TRUE(traceLogHanded);
}

TEST(ProgramEntry, ExceptionsInHandlersAreShownAndTheLoopGoesOn) {
    // The first pass throws a std::exception and the second throws an int.
    for (bool stdException : {true, false}) {
        QStringList seen;
        const int rc = runWith({}, {Deliverable::mgr, "T", [&](WindowSet& w, ProgramContext&) {
                                        answerBoxes(seen);
                                        w.create<Thrower>(stdException);
                                        // Still running after the box: the main window can be
                                        // closed normally.
                                        QTimer::singleShot(400, w.mainWindow(),
                                                           [m = w.mainWindow()] { m->close(); });
                                    }});
        EXPECT_EQ(rc, 0);
        const QString expected = stdException ? "T|device table corrupt" : "T|???";
        EXPECT_EQ(seen, QStringList{expected});
    }
}

// Here the setup callback itself throws before any window exists. The box still appears, is
// answered by the timer, and runProgram returns 0 instead of passing the exception on.
TEST(ProgramEntry, ExceptionWhileCreatingWindowsIsShownAndReturnsZero) {
    QStringList seen;
    const int rc = runWith({}, {Deliverable::KT41WMgr, "T", [&](WindowSet&, ProgramContext&) {
                                    answerBoxes(seen);
                                    throw std::runtime_error("cannot build window");
                                }});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, QStringList{"T|cannot build window"});
}

}  // namespace

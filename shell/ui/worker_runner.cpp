/*
 * Runs a worker body on a std::jthread while the progress form runs its modal loop on the GUI
 * thread, and returns only after that thread has been joined. The worker reaches the GUI only
 * through calls queued on the form: progress calls, memo lines and the beep are queued without
 * waiting, while onGui waits until its function has run. The worker's last queued call records
 * whether it threw, closes the form and quits a second event loop. If the form closed first,
 * runErased waits in that loop so the worker's waiting calls keep being served.
 */
#include "shell/ui/worker_runner.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <thread>

#include "shell/message_boxes.h"
#include "shell/ui/program_entry.h"

namespace {

// The worker's progress calls, queued to the form on the GUI thread.
class GuiProgress : public ProgressSink {
  public:
    explicit GuiProgress(ProgressWindow& form) : form_(form) {}
    void message(const std::string& text) override {
        // The text becomes a QString on the worker thread, and the queued lambda owns that copy,
        // so the caller's string may go away at once.
        post([this, t = QString::fromStdString(text)] { form_.setMessage(t); });
    }
    void step() override {
        post([this] { form_.step(); });
    }
    void stepBy(int delta) override {
        post([this, delta] { form_.stepBy(delta); });
    }
    void position(int pos) override {
        post([this, pos] { form_.setPosition(pos); });
    }
    void close() override {
        post([this] {
            // The form may already be closed, by Cancel or by the worker's final call, so only a
            // visible form is ended.
            if (form_.isVisible()) form_.done(QDialog::Accepted);
        });
    }

  private:
    template <class F>
    void post(F&& f) {
        // QueuedConnection runs f on the form's thread from its event loop; the worker thread
        // returns at once.
        QMetaObject::invokeMethod(&form_, std::forward<F>(f), Qt::QueuedConnection);
    }
    ProgressWindow& form_;
};

}  // namespace

WorkerRunner::Ending WorkerRunner::runErased(ProgressWindow& form, const std::string& workerName,
                                             const std::function<void(WorkerContext&)>& body,
                                             const Memo& memo, TraceLog* trace) {
    Ending outcome;
    // Written and read only on the GUI thread, inside the queued lambda and after exec, so it
    // needs no lock.
    bool done = false;
    QEventLoop waitForWorker;
    GuiProgress progress(form);
    std::stop_source stop;
    WorkerContext ctx{stop.get_token(),
                      progress,
                      [&form, memo](const std::string& line) {
                          // An empty memo queues nothing; memo is captured by value.
                          if (memo)
                              QMetaObject::invokeMethod(
                                  &form, [memo, line] { memo(line); }, Qt::QueuedConnection);
                      },
                      messageBoxes(),
                      [&form](const std::function<void()>& fn) {
                          // The worker blocks until fn has run on the GUI thread, which is why
                          // runErased keeps serving events until the worker ends.
                          QMetaObject::invokeMethod(&form, fn, Qt::BlockingQueuedConnection);
                      },
                      [&form] {
                          QMetaObject::invokeMethod(
                              &form, [] { QApplication::beep(); }, Qt::QueuedConnection);
                      }};
    ctx.traceLog = trace;

    // Capturing by reference works because worker.join() runs before any of these locals leave
    // scope.
    std::jthread worker([&] {
        std::string failure;
        bool threw = false;
        try {
            body(ctx);
        } catch (const std::exception& e) {
            threw = true;
            failure = e.what();
        } catch (...) {
            threw = true;
            // Anything that is not a std::exception is reported with this fixed text.
            failure = "???";
        }
        // threw and failure are copied because the thread's locals end before the lambda runs.
        QMetaObject::invokeMethod(
            &form,
            [&, threw, failure] {
                outcome.threw = threw;
                done = true;
                if (threw) {
                    if (memo) memo(workerName + " Exception");
                    showStandardException(failure.c_str());
                }
                // Ends a form that is still in exec with Accepted, so runErased finds done already
                // true.
                if (form.isVisible()) form.done(QDialog::Accepted);
                waitForWorker.quit();
            },
            Qt::QueuedConnection);
    });

    const int closedWith = form.exec();
    // done is false only if the final call has not run yet; it will run inside
    // waitForWorker.exec() and quit it, so no quit can be lost.
    if (!done) {
        // Cancel or the close box (the worker itself closes with Accepted): ask
        // the worker to stop, and keep the GUI thread serving its calls until it
        // has ended.
        outcome.cancelled = closedWith == QDialog::Rejected;
        if (outcome.cancelled) stop.request_stop();
        waitForWorker.exec();
    }
    // The final call has been queued by now, so join waits only for the thread to exit.
    worker.join();
    return outcome;
}

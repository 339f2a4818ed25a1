#pragma once
// A modal progress window driven by a WorkerRunner: the worker's progress
// sink lands on these calls, on the GUI thread.

#include <QDialog>
#include <QString>

class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    using QDialog::QDialog;

    virtual void setMessage(const QString& text) = 0;
    virtual void step() = 0;  // one step of the bar
    virtual void stepBy(int delta) = 0;
    virtual void setPosition(int pos) = 0;
};

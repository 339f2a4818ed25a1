#pragma once
// FileDialogs shown as real Qt file dialogs, over the active window (else the
// owner). Callable from any thread: a call from a worker is carried out on the
// GUI thread and waits for the answer.

#include <QPointer>
#include <QWidget>

#include "shell/file_dialogs.h"

class QtFileDialogs : public FileDialogs {
  public:
    explicit QtFileDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    std::optional<std::string> choose(const FileDialogRequest& request) override;

  private:
    std::optional<std::string> chooseHere(const FileDialogRequest& request);
    QPointer<QWidget> owner_;
};

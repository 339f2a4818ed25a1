#pragma once
// MessageBoxes shown as real Qt message boxes. Callable from any thread: a call
// from a worker is carried out on the GUI thread and waits for the answer.

#include <QPointer>
#include <QWidget>

#include "shell/message_boxes.h"

class QtMessageBoxes : public MessageBoxes {
  public:
    explicit QtMessageBoxes(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    BoxAnswer show(std::string_view caption, std::string_view text, BoxIcon icon,
                   BoxButtons buttons) override;

  private:
    BoxAnswer showHere(const QString& caption, const QString& text, BoxIcon icon,
                       BoxButtons buttons);
    QPointer<QWidget> owner_;
};

#pragma once
// Limits what can be typed into a line edit without limiting what is pasted:
// the password dialog must be able to see (and refuse) a pasted password that
// is too long, where a plain maximum length would cut it silently.

#include <QLineEdit>
#include <QObject>

class TypingLimit : public QObject {
  public:
    TypingLimit(QLineEdit* edit, int maxTyped);
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* edit_;
    int max_;
};

/*
 * Filters one line edit's key presses and swallows printable keys once the text has reached the
 * limit. Ctrl or Alt shortcuts, pastes and typing over a selection still get through.
 */
#include "widgets/typing_limit.h"

#include <QKeyEvent>

TypingLimit::TypingLimit(QLineEdit* edit, int maxTyped)
    : QObject(edit), edit_(edit), max_(maxTyped) {
    edit->installEventFilter(this);
}

bool TypingLimit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool typesText = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                               !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // Returning true drops the key. Example: with max 8 and eight characters, a ninth letter
        // is refused.
        if (typesText && !edit_->hasSelectedText() && edit_->text().size() >= max_) return true;
    }
    return QObject::eventFilter(watched, event);
}

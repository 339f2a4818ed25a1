/*
 * Switches a line edit on or off by enabling it and recolouring its Base, and paints an empty
 * required field yellow. Colours come from the application palette, so a field switched back gets
 * the normal base.
 */
#include "widgets/off_field.h"

#include <QApplication>
#include <QPalette>

void setFieldOn(QLineEdit* edit, bool on, OffLook look) {
    const QPalette app = QApplication::palette();
    QColor base = app.color(QPalette::Base);
    if (!on)
        base = look == OffLook::Covered ? app.color(QPalette::Button)
                                        : app.color(QPalette::Inactive, QPalette::Window);
    // Only Base changes on the edit's own palette; its other roles stay as they were.
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, base);
    edit->setPalette(p);
    edit->setEnabled(on);
}

void markEmpty(QWidget* field, bool empty) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base,
               empty ? QColor(Qt::yellow) : QApplication::palette().color(QPalette::Base));
    field->setPalette(p);
}

#include "widgets/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <algorithm>

#include "widgets/ip_text.h"

namespace {

// Digits only, at most three. A whole dotted address is let through as well:
// that is what a context-menu paste, a middle-click or a drop inserts, and the
// edit handler spreads it over the four fields at once. Anything else is
// refused and the field keeps its text.
class OctetValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        const bool digitsOnly = std::all_of(
            input.cbegin(), input.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        if (digitsOnly && input.size() <= 3) return Acceptable;
        if (parseIpText(input)) return Intermediate;
        return Invalid;
    }
};

bool isPlainKey(const QKeyEvent& key) {
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    row->setContentsMargins(frame + 1, frame, frame + 1, frame);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new OctetValidator(field));
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
        // Tab enters the control at its first field and leaves it from there,
        // as with the Windows control; the other fields are reached by typing,
        // the arrows or a click.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { fieldEdited(i); });
        row->addWidget(field, 1);
        octets_[static_cast<std::size_t>(i)] = field;
    }
    setFocusProxy(octets_[0]);
    setFocusPolicy(Qt::StrongFocus);
}

void IpAddressEdit::setAddress(quint32 address) {
    for (int i = 0; i < 4; ++i)
        octets_[static_cast<std::size_t>(i)]->setText(
            QString::number((address >> (24 - 8 * i)) & 0xFFu));
}

quint32 IpAddressEdit::address() const {
    quint32 address = 0;
    for (const QLineEdit* field : octets_) address = (address << 8) | field->text().toUInt();
    return address;
}

bool IpAddressEdit::isBlank() const {
    return std::all_of(octets_.cbegin(), octets_.cend(),
                       [](const QLineEdit* field) { return field->text().isEmpty(); });
}

void IpAddressEdit::clear() {
    for (QLineEdit* field : octets_) field->clear();
}

void IpAddressEdit::focusFirst() {
    enterField(0, true);
}

void IpAddressEdit::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    for (QLineEdit* field : octets_) field->setReadOnly(readOnly);
    update();
}

QSize IpAddressEdit::sizeHint() const {
    const QMargins m = layout()->contentsMargins();
    const QFontMetrics fm = fontMetrics();
    const int width = 4 * fm.horizontalAdvance(QStringLiteral("2555")) +
                      3 * fm.horizontalAdvance(QLatin1Char('.')) + m.left() + m.right();
    return {width, octets_[0]->sizeHint().height() + m.top() + m.bottom()};
}

QSize IpAddressEdit::minimumSizeHint() const {
    return sizeHint();
}

int IpAddressEdit::fieldIndex(const QObject* object) const {
    for (int i = 0; i < 4; ++i)
        if (octets_[static_cast<std::size_t>(i)] == object) return i;
    return -1;
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index = fieldIndex(watched);
    if (index >= 0) {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (handleKey(index, static_cast<const QKeyEvent&>(*event))) return true;
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                update();  // the frame shows focus for the whole control
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool IpAddressEdit::handleKey(int index, const QKeyEvent& key) {
    QLineEdit* field = octets_[static_cast<std::size_t>(index)];
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();

    if (key.matches(QKeySequence::Paste)) {
        if (readOnly_) return true;
        // A whole address fills every field whatever this one holds; other
        // clipboard texts go through the field's own paste and validator.
        return pasteAddress(QApplication::clipboard()->text().trimmed());
    }
    if (key.text() == QLatin1String(".")) {
        // After a third digit has already moved on, the dot the user types
        // next lands in an empty field and must not skip a further one.
        if (!readOnly_ && index < 3 && !field->text().isEmpty()) enterField(index + 1, true);
        return true;
    }
    if (!isPlainKey(key)) return false;
    switch (key.key()) {
        case Qt::Key_Backspace:
            if (readOnly_ || !atStart || index == 0) return false;
            leaveAtEnd(index - 1);
            return true;
        case Qt::Key_Left:
            if (!atStart || index == 0) return false;
            leaveAtEnd(index - 1);
            return true;
        case Qt::Key_Right:
            if (!atEnd || index == 3) return false;
            enterField(index + 1, false);
            octets_[static_cast<std::size_t>(index + 1)]->setCursorPosition(0);
            return true;
        default:
            return false;
    }
}

void IpAddressEdit::fieldEdited(int index) {
    QLineEdit* field = octets_[static_cast<std::size_t>(index)];
    const QString text = field->text();
    if (text.contains(QLatin1Char('.'))) {
        // Only a whole address gets past the validator with a dot in it.
        pasteAddress(text);
        return;
    }
    if (text.toUInt() > 255) field->setText(QStringLiteral("255"));
    emit changed();
    if (field->text().size() == 3 && index < 3) enterField(index + 1, true);
}

bool IpAddressEdit::pasteAddress(const QString& text) {
    const std::optional<quint32> address = parseIpText(text);
    if (!address) return false;
    setAddress(*address);
    emit changed();
    return true;
}

void IpAddressEdit::enterField(int index, bool selectAll) {
    QLineEdit* field = octets_[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll) field->selectAll();
}

void IpAddressEdit::leaveAtEnd(int index) {
    QLineEdit* field = octets_[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    field->deselect();
    field->setCursorPosition(field->text().size());
}

void IpAddressEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    if (readOnly_) frame.state |= QStyle::State_ReadOnly;
    if (isAncestorOf(QApplication::focusWidget())) frame.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
}

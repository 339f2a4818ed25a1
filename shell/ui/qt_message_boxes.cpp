/*
 * Shows message boxes with Qt: show() converts the UTF-8 caption and text, then runs showHere()
 * directly on the GUI thread or, from any other thread, through a blocking queued call; showHere()
 * builds the box with the mapped icon and button set and folds its result into a BoxAnswer.
 */
#include "shell/ui/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::None:
            break;
    }
    // BoxIcon::None, and any value not listed, gets no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

BoxAnswer QtMessageBoxes::show(std::string_view caption, std::string_view text, BoxIcon icon,
                               BoxButtons buttons) {
    const QString c = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    auto* app = QCoreApplication::instance();
    // The strings are converted before the hop, so the lambda captures finished QStrings by
    // reference, which stay valid while this thread waits.
    if (!app || QThread::currentThread() == app->thread()) return showHere(c, t, icon, buttons);
    BoxAnswer answer = BoxAnswer::Cancel;
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(c, t, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

BoxAnswer QtMessageBoxes::showHere(const QString& caption, const QString& text, BoxIcon icon,
                                   BoxButtons buttons) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, owner_.data());
    switch (buttons) {
        case BoxButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case BoxButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case BoxButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return BoxAnswer::Yes;
        case QMessageBox::No:
            return BoxAnswer::No;
        case QMessageBox::Ok:
            return BoxAnswer::Ok;
        default:
            // Any other result, such as the box closed without a button, counts as No for a yes/no
            // box and as Cancel otherwise.
            return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Cancel;
    }
}

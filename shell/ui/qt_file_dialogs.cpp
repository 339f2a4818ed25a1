/*
 * Shows FileDialogRequests as modal QFileDialogs: choose() moves the call to the GUI thread when
 * needed, and chooseHere() maps the request kind to Qt's accept and file modes, adds the type
 * filters and returns the first selected path, or nothing on cancel.
 */
#include "shell/ui/qt_file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Qt's form of a type-list entry: "description (patterns)".
QStringList nameFilters(const std::vector<FileFilter>& filters) {
    QStringList out;
    // A filter with description "Text" and pattern "*.txt" becomes "Text (*.txt)".
    for (const FileFilter& f : filters) out << qs(f.description) + " (" + qs(f.pattern) + ")";
    return out;
}

}  // namespace

std::optional<std::string> QtFileDialogs::choose(const FileDialogRequest& request) {
    auto* app = QCoreApplication::instance();
    // A blocking queued call from the GUI thread itself would deadlock, so that case and the
    // no-application case run directly.
    if (!app || QThread::currentThread() == app->thread()) return chooseHere(request);
    std::optional<std::string> answer;
    QMetaObject::invokeMethod(
        app, [&] { answer = chooseHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

std::optional<std::string> QtFileDialogs::chooseHere(const FileDialogRequest& request) {
    QWidget* parent = QApplication::activeWindow();
    if (!parent) parent = owner_.data();
    QFileDialog dialog(parent, qs(request.title), qs(request.startPath));
    switch (request.kind) {
        case FileDialogRequest::Kind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The caller asks its own question about an existing file.
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            // Qt adds this suffix when the typed name has none.
            dialog.setDefaultSuffix(qs(request.defaultSuffix));
            break;
        case FileDialogRequest::Kind::Open:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileDialogRequest::Kind::Directory:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    if (!request.filters.empty()) dialog.setNameFilters(nameFilters(request.filters));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

/*
 * Provides the modal login-password prompt. The dialog focuses its field on each showing, and
 * askLoginPassword clears the field, runs the dialog and refuses blank or overlong input with an
 * error box.
 */
#include "lan/ui/password_dialog.h"

#include "lan/login_code.h"
#include "shell/message_boxes.h"
#include "ui_password_dialog.h"
#include "widgets/typing_limit.h"

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PasswordDialog>()) {
    ui_->setupUi(this);
    new TypingLimit(ui_->passwordEdit, static_cast<int>(kMaxPasswordLength));
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

PasswordDialog::~PasswordDialog() = default;

QString PasswordDialog::text() const {
    return ui_->passwordEdit->text();
}

void PasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->passwordEdit->setFocus();
}

std::optional<std::string> askLoginPassword(PasswordDialog& dialog) {
    // The field is cleared by object name before every ask, so one dialog can be reused without
    // showing the last entry.
    dialog.findChild<QLineEdit*>("passwordEdit")->clear();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const std::string text = dialog.text().toStdString();
    if (text.empty()) {
        messageBoxes().error(kPasswordBlank);
        return std::nullopt;
    }
    // The length is counted in bytes of the UTF-8 text, so a character outside ASCII counts more
    // than once against kMaxPasswordLength.
    if (text.size() > kMaxPasswordLength) {
        messageBoxes().error(kPasswordInvalid);
        return std::nullopt;
    }
    return text;
}

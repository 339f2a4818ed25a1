#include "lan/ui/password_dialog.h"

#include "lan/login_code.h"
#include "shell/message_boxes.h"
#include "ui_password_dialog.h"
#include "widgets/typing_limit.h"

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PasswordDialog>()) {
    ui_->setupUi(this);
    new TypingLimit(ui_->Password, static_cast<int>(kMaxPasswordLength));
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

PasswordDialog::~PasswordDialog() = default;

QString PasswordDialog::text() const { return ui_->Password->text(); }

void PasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->Password->setFocus();
}

std::optional<std::string> askLoginPassword(PasswordDialog& dialog) {
    dialog.findChild<QLineEdit*>("Password")->clear();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const std::string text = dialog.text().toStdString();
    if (text.empty()) {
        messageBoxes().error(kPasswordBlank);
        return std::nullopt;
    }
    if (text.size() > kMaxPasswordLength) {
        messageBoxes().error(kPasswordInvalid);
        return std::nullopt;
    }
    return text;
}

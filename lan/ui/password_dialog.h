#pragma once
// Asks for a protected module's login password.

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Ui {
class PasswordDialog;
}

inline constexpr std::string_view kPasswordBlank = "Password can't be blank";
inline constexpr std::string_view kPasswordInvalid = "invalid Password";

class PasswordDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QString text() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::PasswordDialog> ui_;
};

// The password prompt of the reading and the reboot: an empty field, the
// dialog; nullopt after Cancel, or after "Password can't be blank" / "invalid
// Password" (more than 8 characters, as a paste can give).
std::optional<std::string> askLoginPassword(PasswordDialog& dialog);

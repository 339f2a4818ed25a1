#pragma once
// "Search by Dialog": asks for the one address a search by IP is sent to.
// Shown modally; OK with address() filled, or Cancel.

#include <QDialog>
#include <QString>
#include <memory>
#include <string_view>

namespace Ui {
class SearchByIpDialog;
}

inline constexpr std::string_view kInvalidIpAddress = "invalid IP address";

class SearchByIpDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SearchByIpDialog(QWidget* parent = nullptr);
    ~SearchByIpDialog() override;

    // The dotted address accepted by OK (at most 19 characters); empty until then.
    QString address() const { return address_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void acceptAddress();

    std::unique_ptr<Ui::SearchByIpDialog> ui_;
    QString address_;
};

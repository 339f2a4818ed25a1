#pragma once
// "Search by Dialog": asks for the one address a search by IP is sent to.
// Shown modally; OK with result() filled, or Cancel.

#include <QDialog>
#include <QString>
#include <memory>
#include <string_view>

namespace Ui {
class TsIPDlg;
}

inline constexpr std::string_view kInvalidIpAddress = "invalid IP address";

class TsIPDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TsIPDlg(QWidget* parent = nullptr);
    ~TsIPDlg() override;

    // The dotted address accepted by OK (at most 19 characters); empty until then.
    QString result() const { return result_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void okBtnClick();

    std::unique_ptr<Ui::TsIPDlg> ui_;
    QString result_;
};

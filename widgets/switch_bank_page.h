#pragma once
// One software-switch bank on its own sub-tab: eight groups "SWb-1" to
// "SWb-8", each with the items "ON" and "OFF" and the switch's description
// line beside it. The page shows a bank's byte and tells when the user flips
// a switch; what the switches mean is the owner's business.

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class SwitchBankPage;
}
class QLineEdit;
class QRadioButton;

class SwitchBankPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSwitches = 8;

    explicit SwitchBankPage(QWidget* parent = nullptr);
    ~SwitchBankPage() override;

    // Captions the groups "SW<bank>-1" to "SW<bank>-8".
    void setBank(int bank);
    int bank() const { return bank_; }

    // Checks every switch from the bank's byte (a set bit is "OFF") without
    // reporting it as the user's change.
    void showBits(std::uint8_t bits);
    // The byte the groups show now.
    std::uint8_t bits() const;
    // Description lines of switch 1 to 8.
    void showDescriptions(const std::array<std::string, kSwitches>& lines);
    QString description(int k) const;

  signals:
    // The user flipped switch k (1 to 8) to "OFF" (`off`) or "ON".
    void switchFlipped(int k, bool off);

  private:
    std::unique_ptr<Ui::SwitchBankPage> ui_;
    std::array<QRadioButton*, kSwitches> onButtons_{};
    std::array<QRadioButton*, kSwitches> offButtons_{};
    std::array<QLineEdit*, kSwitches> descriptions_{};
    int bank_ = 1;
};

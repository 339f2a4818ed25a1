/*
 * Builds the bank page from the generated form and gathers the eight ON buttons, OFF buttons and
 * description edits into arrays, where index i is switch i+1. Each button's click is wired to
 * switchFlipped. The owner captions the page with setBank, shows a byte with showBits and reads it
 * back with bits. Bit i stands for switch i+1 and is set when its OFF button is checked.
 */
#include "widgets/switch_bank_page.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "ui_switch_bank_page.h"

SwitchBankPage::SwitchBankPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SwitchBankPage>()) {
    ui_->setupUi(this);
    // Listed in switch order, because every later loop relies on index i being switch i+1.
    onButtons_ = {ui_->switch1OnButton, ui_->switch2OnButton, ui_->switch3OnButton,
                  ui_->switch4OnButton, ui_->switch5OnButton, ui_->switch6OnButton,
                  ui_->switch7OnButton, ui_->switch8OnButton};
    offButtons_ = {ui_->switch1OffButton, ui_->switch2OffButton, ui_->switch3OffButton,
                   ui_->switch4OffButton, ui_->switch5OffButton, ui_->switch6OffButton,
                   ui_->switch7OffButton, ui_->switch8OffButton};
    descriptions_ = {ui_->switch1DescriptionEdit, ui_->switch2DescriptionEdit,
                     ui_->switch3DescriptionEdit, ui_->switch4DescriptionEdit,
                     ui_->switch5DescriptionEdit, ui_->switch6DescriptionEdit,
                     ui_->switch7DescriptionEdit, ui_->switch8DescriptionEdit};
    for (int i = 0; i < kSwitches; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // clicked, not toggled: only the user's choice is reported.
        connect(onButtons_[at], &QRadioButton::clicked, this,
                [this, i] { emit switchFlipped(i + 1, false); });
        connect(offButtons_[at], &QRadioButton::clicked, this,
                [this, i] { emit switchFlipped(i + 1, true); });
    }
}

SwitchBankPage::~SwitchBankPage() = default;

void SwitchBankPage::setBank(int bank) {
    bank_ = bank;
    const std::array<QGroupBox*, kSwitches> groups{
        ui_->switch1Group, ui_->switch2Group, ui_->switch3Group, ui_->switch4Group,
        ui_->switch5Group, ui_->switch6Group, ui_->switch7Group, ui_->switch8Group};
    // k counts from 1: bank 2 gives "SW2-1" up to "SW2-8".
    for (int k = 1; k <= kSwitches; ++k)
        groups[static_cast<std::size_t>(k - 1)]->setTitle(QString("SW%1-%2").arg(bank).arg(k));
}

void SwitchBankPage::showBits(std::uint8_t bits) {
    // setChecked does not emit clicked, so nothing here reaches switchFlipped. Example: bits 0x05
    // checks OFF for switches 1 and 3 and ON for the other six.
    for (std::size_t i = 0; i < kSwitches; ++i) {
        const bool off = (bits >> i) & 1u;
        (off ? offButtons_[i] : onButtons_[i])->setChecked(true);
    }
}

std::uint8_t SwitchBankPage::bits() const {
    unsigned bits = 0;
    // A switch with neither button checked counts as ON. Example: OFF on switches 2 and 8 gives
    // 0x02 | 0x80 = 0x82.
    for (std::size_t i = 0; i < kSwitches; ++i)
        if (offButtons_[i]->isChecked()) bits |= 1u << i;
    return static_cast<std::uint8_t>(bits);
}

void SwitchBankPage::showDescriptions(const std::array<std::string, kSwitches>& lines) {
    for (std::size_t i = 0; i < kSwitches; ++i) {
        descriptions_[i]->setText(QString::fromStdString(lines[i]));
        // A long text stays readable from its start.
        descriptions_[i]->setCursorPosition(0);
    }
}

QString SwitchBankPage::description(int k) const {
    // k is 1-based: description(1) reads the first edit.
    return descriptions_[static_cast<std::size_t>(k - 1)]->text();
}

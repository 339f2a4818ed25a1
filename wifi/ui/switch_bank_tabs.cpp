/*
 * Ties the four SwitchBankPage widgets to one SwitchBanks value. show pushes each bank's bits to
 * its page, banks reads them back, and every switch flip refreshes the descriptions before
 * emitting switchClicked. Descriptions come from describeSwitches over all banks at once and are
 * spread out through switchSlot, so they stay blank until loadDescriptions sets described_.
 */
#include "wifi/ui/switch_bank_tabs.h"

#include "widgets/switch_bank_page.h"

SwitchBankTabs::SwitchBankTabs(const std::array<SwitchBankPage*, kShownBanks>& pages,
                               QObject* parent)
    : QObject(parent), pages_(pages) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // Banks are numbered from 1: page index 0 is bank 1.
        pages_[i]->setBank(static_cast<int>(i) + 1);
        connect(pages_[i], &SwitchBankPage::switchFlipped, this, [this] {
            // A switch of a combined group changes the text of its partners.
            showDescriptions();
            emit switchClicked();
        });
    }
}

void SwitchBankTabs::show(const SwitchBanks& banks) {
    for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->showBits(banks[i]);
    showDescriptions();
}

SwitchBanks SwitchBankTabs::banks() const {
    SwitchBanks banks{};
    for (std::size_t i = 0; i < pages_.size(); ++i) banks[i] = pages_[i]->bits();
    return banks;
}

void SwitchBankTabs::loadDescriptions() {
    described_ = true;
    showDescriptions();
}

void SwitchBankTabs::showDescriptions() {
    if (!described_) return;
    const auto lines = describeSwitches(banks());
    for (int b = 1; b <= kShownBanks; ++b) {
        std::array<std::string, kSwitchesPerBank> bank;
        // switchSlot maps a bank and a switch, both counted from 1, to an index in the flat list;
        // for example, the first switch of SW2 is looked up as switchSlot(2, 1).
        for (int k = 1; k <= kSwitchesPerBank; ++k)
            bank[static_cast<std::size_t>(k - 1)] = lines[switchSlot(b, k)];
        pages_[static_cast<std::size_t>(b - 1)]->showDescriptions(bank);
    }
}

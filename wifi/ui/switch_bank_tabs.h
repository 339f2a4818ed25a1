#pragma once
// SW1 to SW4 of the configuration window, shown and read as one SwitchBanks.
// The descriptions stay empty until they are loaded (for a printer model that
// has them); from then on every switch shows the text of its position, and
// the switches that encode one value together show the text of that value.

#include <QObject>
#include <array>

#include "printer/printer_tables.h"

class SwitchBankPage;

class SwitchBankTabs : public QObject {
    Q_OBJECT
  public:
    SwitchBankTabs(const std::array<SwitchBankPage*, kShownBanks>& pages, QObject* parent);

    void show(const SwitchBanks& banks);
    SwitchBanks banks() const;
    void loadDescriptions();
    bool descriptionsLoaded() const { return described_; }

  signals:
    void switchClicked();

  private:
    void showDescriptions();

    std::array<SwitchBankPage*, kShownBanks> pages_;
    bool described_ = false;
};

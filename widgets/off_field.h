#pragma once
// A line edit that does not apply to the current choices (a key field the
// encryption does not use) is disabled and drawn in another colour, so that
// its off state reads at a glance.

#include <QLineEdit>

enum class OffLook {
    Covered,   // under a grey box in the button colour (the Wi-Fi managers)
    Inactive,  // in the inactive-border colour (mgr's settings window)
};

void setFieldOn(QLineEdit* edit, bool on, OffLook look);

// A required field the user left empty is drawn yellow until it is checked
// again; a filled one gets the normal field colour back.
void markEmpty(QWidget* field, bool empty);

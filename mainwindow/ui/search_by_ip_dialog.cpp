#include "mainwindow/ui/search_by_ip_dialog.h"

#include <QPushButton>

#include "shell/message_boxes.h"
#include "ui_search_by_ip_dialog.h"
#include "widgets/ip_address_edit.h"
#include "widgets/ip_text.h"

SearchByIpDialog::SearchByIpDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SearchByIpDialog>()) {
    ui_->setupUi(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &SearchByIpDialog::acceptAddress);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

SearchByIpDialog::~SearchByIpDialog() = default;

void SearchByIpDialog::showEvent(QShowEvent* event) {
    // Every showing starts from an empty address, never the previous search's.
    ui_->ipAddress->clear();
    ui_->ipAddress->focusFirst();
    address_.clear();
    QDialog::showEvent(event);
}

void SearchByIpDialog::acceptAddress() {
    address_.clear();
    const quint32 address = ui_->ipAddress->address();
    // A blank control reads as 0.0.0.0; neither it nor the limited broadcast
    // names one device. The dialog stays open for a correction.
    if (address == 0 || address == 0xFFFFFFFFu) {
        messageBoxes().error(kInvalidIpAddress);
        return;
    }
    address_ = ipText(address);
    accept();
}

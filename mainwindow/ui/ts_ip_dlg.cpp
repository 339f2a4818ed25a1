#include "mainwindow/ui/ts_ip_dlg.h"

#include <QPushButton>

#include "shell/message_boxes.h"
#include "ui_ts_ip_dlg.h"
#include "widgets/ip_address_edit.h"
#include "widgets/ip_text.h"

TsIPDlg::TsIPDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TsIPDlg>()) {
    ui_->setupUi(this);
    connect(ui_->okBtn, &QPushButton::clicked, this, &TsIPDlg::okBtnClick);
    connect(ui_->cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TsIPDlg::~TsIPDlg() = default;

void TsIPDlg::showEvent(QShowEvent* event) {
    // Every showing starts from an empty address, never the previous search's.
    ui_->ipAddress->clear();
    ui_->ipAddress->focusFirst();
    result_.clear();
    QDialog::showEvent(event);
}

void TsIPDlg::okBtnClick() {
    result_.clear();
    const quint32 address = ui_->ipAddress->address();
    // A blank control reads as 0.0.0.0; neither it nor the limited broadcast
    // names one device. The dialog stays open for a correction.
    if (address == 0 || address == 0xFFFFFFFFu) {
        messageBoxes().error(kInvalidIpAddress);
        return;
    }
    result_ = ipText(address);
    accept();
}

/*
 * Drives the printer pages of the USB window around one PrinterSettings value, settings_. The
 * constructor wires the switch-bank pages, the language lists and the three buttons to handlers
 * that edit settings_, and showSettings copies settings_ back into the controls. Read, write and
 * the switch to printer class each run through runInBackground on the USB printer lane. Each one
 * is bracketed by setBusy(true) and setBusy(false), so busy_ and windowIdle_ together gate all
 * three buttons in showButtons. Only a successful read sets readOk_, which enables the write.
 * caption_ decides whether the interface button sends bytes over a COM port or only rewrites the
 * virtual-COM switches in memory.
 */
#include "usb/ui/printer_settings_pages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <exception>
#include <utility>
#include <vector>

#include "printer/interface_switch.h"
#include "printer/printer_sequences.h"
#include "printer/printer_tables.h"
#include "printer/usb_printer_transport.h"
#include "serial/serial_devices.h"
#include "serial/serial_port.h"
#include "shell/message_boxes.h"
#include "shell/ui/background_call.h"
#include "ui_wifi_manager_usb_window.h"
#include "widgets/switch_bank_page.h"

namespace {

// The explicit length matters because a string_view need not end in a null. Latin-1 maps each byte
// to exactly one character.
QString qs(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Appends one display text per table row, where `text` picks that text from a row. The list is not
// cleared first, so each combo is filled only once, in the constructor.
template <std::size_t N, class Row, class Text>
void fillList(QComboBox* c, const std::array<Row, N>& rows, Text text) {
    QStringList items;
    for (const Row& row : rows) items << qs(text(row));
    c->addItems(items);
}

// What the read hands back to the pages.
struct SwitchRead {
    // ExchangeFailed is the default; the worker below overwrites it on both the normal and the
    // exception path.
    PrinterReadResult result = PrinterReadResult::ExchangeFailed;
    PrinterSettings settings;
};

// The switch to printer class, with the boxes the serial port wanted to
// show: they are shown on the GUI thread once the port is closed.
struct PrinterClassSwitch {
    bool ok = false;
    std::vector<RecordingMessageBoxes::Box> boxes;
};

// Runs on the worker thread. It opens the port at kPrinterClassBaudRate with DTR and RTS raised,
// writes the switch bytes and closes the port again. ok is true only if the port opened and
// outputString returned 1. If the open fails, ok stays false, but the boxes the port recorded
// still come back to be shown.
PrinterClassSwitch sendPrinterClassSwitch(const std::filesystem::path& devRoot,
                                          const std::string& port) {
    RecordingMessageBoxes boxes;
    SerialPortOptions options;
    options.devRoot = devRoot;
    options.boxes = &boxes;
    SerialPort serial(std::move(options));
    serial.setPortName(port);
    serial.setBaudRate(kPrinterClassBaudRate);
    serial.setDtrStatus(true);
    serial.setRtsStatus(true);
    serial.setPortOpen(true);
    bool ok = false;
    if (serial.isOpen()) {
        const auto bytes = printerClassSwitchBytes();
        // The byte array is passed as chars. Any return value other than 1 counts as a failed
        // send.
        ok = serial.outputString({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) == 1;
        serial.setPortOpen(false);
    }
    return {ok, boxes.boxes()};
}

}  // namespace

PrinterSettingsPages::PrinterSettingsPages(Ui::ManagerUsbWindow& ui, PrinterPagesSetup setup,
                                           QObject* parent)
    : QObject(parent), ui_(ui), setup_(std::move(setup)), caption_(kPrinterClassCaption) {
    // Bank numbers run from 1 while banks_ is indexed from 0, hence b - 1. Each lambda captures
    // its own b, so a flip on page 3 calls flip(3, k, off).
    banks_ = {ui_.switchBank1Page, ui_.switchBank2Page, ui_.switchBank3Page, ui_.switchBank4Page};
    for (int b = 1; b <= kShownBanks; ++b) {
        SwitchBankPage* page = banks_[static_cast<std::size_t>(b - 1)];
        page->setBank(b);
        connect(page, &SwitchBankPage::switchFlipped, this,
                [this, b](int k, bool off) { flip(b, k, off); });
    }
    // The two code-page lists are filled from the same kCodePages rows. One index therefore names
    // the same code page in both, which chooseCodePageIndex and showSettings rely on when they set
    // both lists to one index.
    fillList(ui_.codePageCombo, kCodePages, [](const CodePageRow& r) { return r.listText; });
    fillList(ui_.codePageNameCombo, kCodePages, [](const CodePageRow& r) { return r.name; });
    fillList(ui_.characterSetCombo, kCharacterSets,
             [](const CharacterSetRow& r) { return r.listText; });
    fillList(ui_.printDensityCombo, kPrintDensities, [](std::string_view t) { return t; });
    fillList(ui_.newFontCombo, kNewFontChoices, [](std::string_view t) { return t; });
    // Called before any list is connected, so showing the default settings runs none of the
    // handlers below.
    showSettings();

    connect(ui_.codePageCombo, &QComboBox::currentIndexChanged, this,
            &PrinterSettingsPages::chooseCodePageIndex);
    connect(ui_.characterSetCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1 (no selection) is ignored, so the stored choice keeps its last valid
        // index. The same holds for the two lists below.
        if (i >= 0) settings_.choices.characterSetIndex = static_cast<std::size_t>(i);
    });
    connect(ui_.printDensityCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) settings_.choices.printDensityIndex = static_cast<std::size_t>(i);
    });
    connect(ui_.newFontCombo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) settings_.choices.newFontIndex = static_cast<std::size_t>(i);
    });
    connect(ui_.readSwitchButton, &QPushButton::clicked, this, &PrinterSettingsPages::readSwitches);
    connect(ui_.writeSwitchButton, &QPushButton::clicked, this,
            &PrinterSettingsPages::writeSwitches);
    connect(ui_.switchInterfaceButton, &QPushButton::clicked, this,
            &PrinterSettingsPages::switchInterface);
    // A different port changes the tooltip and can enable the interface button, which needs a
    // chosen port when it points to printer class.
    connect(ui_.comPortCombo, &QComboBox::currentIndexChanged, this, [this] {
        showChosenPort();
        showButtons();
    });
    // caption_ already holds the printer-class caption here. This call therefore fills the
    // COM-port list, sets its visibility and enables the buttons.
    setInterfaceCaption(caption_);
}

PrinterSettingsPages::~PrinterSettingsPages() = default;

void PrinterSettingsPages::setBusy(bool busy) {
    // Every change of busy_ also refreshes the buttons and tells the window, which keeps its own
    // buttons off while an exchange runs.
    busy_ = busy;
    showButtons();
    emit busyChanged();
}

void PrinterSettingsPages::enableButtons(bool windowIdle) {
    windowIdle_ = windowIdle;
    showButtons();
}

void PrinterSettingsPages::showButtons() {
    // A button works only when the window is idle and none of this object's exchanges runs.
    const bool idle = windowIdle_ && !busy_;
    ui_.readSwitchButton->setEnabled(idle);
    // Only a printer that was read is written: the pages' defaults are not
    // its settings.
    ui_.writeSwitchButton->setEnabled(idle && readOk_);
    const bool toPrinterClass = caption_ == kPrinterClassCaption;
    // Sending to printer class needs a chosen port. For example, an empty port list has index -1,
    // which disables the button. The virtual-COM direction needs no port.
    ui_.switchInterfaceButton->setEnabled(
        idle && (!toPrinterClass || ui_.comPortCombo->currentIndex() >= 0));
}

void PrinterSettingsPages::setInterfaceCaption(std::string_view caption) {
    // Any caption other than the virtual-COM one falls back to printer class. caption_ is stored
    // as one of the two constants, never as the argument, so it does not point at the caller's
    // text.
    caption_ = caption == kVirtualComCaption ? kVirtualComCaption : kPrinterClassCaption;
    ui_.switchInterfaceButton->setText(qs(caption_));
    const bool toPrinterClass = caption_ == kPrinterClassCaption;
    // The port list is rebuilt on every turn to printer class, so it reflects the devices present
    // at that moment.
    if (toPrinterClass) fillComPorts();
    // Reapplies the panel state under the new caption, which may show or hide the port list.
    showPanel(panelShown_);
    showButtons();
}

void PrinterSettingsPages::showPanel(bool shown) {
    panelShown_ = shown;
    // The port label and list appear only while the panel is shown and the button points to
    // printer class.
    const bool ports = shown && caption_ == kPrinterClassCaption;
    ui_.comPortLabel->setVisible(ports);
    ui_.comPortCombo->setVisible(ports);
}

void PrinterSettingsPages::fillComPorts() {
    // The ports as the system has them now: a printer in virtual-COM mode
    // comes and goes with its USB cable.
    const QString chosen = ui_.comPortCombo->currentData().toString();
    // Blocks currentIndexChanged while the list is rebuilt, so the port handler does not run for
    // each item. showChosenPort is called by hand at the end instead.
    const QSignalBlocker quiet(ui_.comPortCombo);
    ui_.comPortCombo->clear();
    for (const SerialDevice& d : listSerialDevices(setup_.serialDevRoot)) {
        // The label is the visible text and the tooltip. The device path is the item data that
        // switchToPrinterClass later reads back.
        ui_.comPortCombo->addItem(QString::fromStdString(d.label),
                                  QString::fromStdString(d.path.string()));
        ui_.comPortCombo->setItemData(ui_.comPortCombo->count() - 1,
                                      QString::fromStdString(d.label), Qt::ToolTipRole);
    }
    // Keeps the previous port if its path is still listed; otherwise the first item is chosen, or
    // -1 for an empty list. Example: if the chosen port is unplugged and two others remain, index
    // 0 is selected.
    const int again = ui_.comPortCombo->findData(chosen);
    ui_.comPortCombo->setCurrentIndex(again >= 0 ? again : (ui_.comPortCombo->count() ? 0 : -1));
    // The panel is narrow and by-id names are long: the open list shows them
    // whole, the closed one tells the whole name on hovering.
    QAbstractItemView* view = ui_.comPortCombo->view();
    // The popup is made as wide as its widest item, plus the frame on both sides, plus room for a
    // scroll bar.
    view->setMinimumWidth(view->sizeHintForColumn(0) + 2 * view->frameWidth() +
                          view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    showChosenPort();
}

void PrinterSettingsPages::showChosenPort() {
    ui_.comPortCombo->setToolTip(ui_.comPortCombo->currentText());
}

void PrinterSettingsPages::showSettings() {
    const PrinterSettings& s = settings_;
    // Moving the cursor to 0 makes a narrow field show the start of a long value rather than its
    // end.
    auto put = [](QLineEdit* e, const std::string& text) {
        e->setText(QString::fromStdString(text));
        e->setCursorPosition(0);
    };
    put(ui_.printerModelNameEdit, s.info.modelName);
    put(ui_.firmwareRevisionEdit, s.info.firmwareRevision);
    put(ui_.hoursPoweredEdit, s.info.hoursPowered);
    put(ui_.cutPaperCountEdit, s.info.cutPaperCount);
    put(ui_.printerIdEdit, s.info.printerId);
    const LanguageInfo& l = s.language;
    // Each language value fills two edits, the field and its copy, so both pages show the same
    // values.
    for (const auto& [edit, text] : std::initializer_list<std::pair<QLineEdit*, std::string>>{
             {ui_.languageModelEdit, l.languageModel},
             {ui_.languageModelCopyEdit, l.languageModel},
             {ui_.fontRomEdit, l.fontRom},
             {ui_.fontRomCopyEdit, l.fontRom},
             {ui_.codePageEdit, l.codePage},
             {ui_.codePageCopyEdit, l.codePage},
             {ui_.characterSetEdit, l.characterSet},
             {ui_.characterSetCopyEdit, l.characterSet},
             {ui_.printDensityEdit, l.printDensity},
             {ui_.printDensityCopyEdit, l.printDensity},
             {ui_.newFontEdit, l.newFont},
             {ui_.newFontCopyEdit, l.newFont},
             {ui_.thaiModeEdit, l.thaiMode},
             {ui_.thaiModeCopyEdit, l.thaiMode}})
        put(edit, text);

    // The lists take the choices quietly: only the user's changes run rules.
    const PrinterChoices& c = s.choices;
    const QSignalBlocker q1(ui_.codePageCombo), q2(ui_.characterSetCombo),
        q3(ui_.printDensityCombo), q4(ui_.newFontCombo);
    // codePageNameCombo is not blocked because it has no handler connected.
    ui_.codePageCombo->setCurrentIndex(static_cast<int>(c.codePageIndex));
    ui_.codePageNameCombo->setCurrentIndex(static_cast<int>(c.codePageIndex));
    ui_.characterSetCombo->setCurrentIndex(static_cast<int>(c.characterSetIndex));
    ui_.printDensityCombo->setCurrentIndex(static_cast<int>(c.printDensityIndex));
    ui_.newFontCombo->setCurrentIndex(static_cast<int>(c.newFontIndex));
    // Bank pages and choice banks share the same 0-based index.
    for (std::size_t b = 0; b < banks_.size(); ++b) banks_[b]->showBits(c.banks[b]);
    showDescriptions();
    showLog();
}

void PrinterSettingsPages::showLog() {
    ui_.logHistoryList->clear();
    // Each line is taken by value, so trailing CR and LF are stripped from the copy while
    // settings_.log keeps its text.
    for (std::string line : settings_.log) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        ui_.logHistoryList->addItem(QString::fromStdString(line));
    }
}

void PrinterSettingsPages::showDescriptions() {
    // Until the descriptions are loaded, an array of empty strings is shown, which blanks every
    // description line.
    const auto lines = descriptionsLoaded_
                           ? describeSwitches(settings_.choices.banks)
                           : std::array<std::string, kShownBanks * kSwitchesPerBank>{};
    for (int b = 1; b <= kShownBanks; ++b) {
        std::array<std::string, SwitchBankPage::kSwitches> bank;
        for (int k = 1; k <= kSwitchesPerBank; ++k)
            bank[static_cast<std::size_t>(k - 1)] = lines[switchSlot(b, k)];
        banks_[static_cast<std::size_t>(b - 1)]->showDescriptions(bank);
    }
}

void PrinterSettingsPages::flip(int bank, int k, bool off) {
    // off true stores SwitchPosition::Off. bank - 1 turns the page's bank number into the array
    // index.
    setSwitch(settings_.choices.banks[static_cast<std::size_t>(bank - 1)], k,
              off ? SwitchPosition::Off : SwitchPosition::On);
    // A switch of a combined group changes the lines of its whole group.
    showDescriptions();
}

void PrinterSettingsPages::chooseCodePageIndex(int index) {
    // Ignores -1, which the list reports when it has no selection.
    if (index < 0) return;
    // chooseCodePage can also change characterSetIndex. The character-set list is moved to that
    // index with its signal blocked, so its handler does not run for a change the code made
    // itself.
    chooseCodePage(settings_.choices, static_cast<std::size_t>(index));
    const QSignalBlocker quiet(ui_.characterSetCombo);
    ui_.codePageNameCombo->setCurrentIndex(index);
    ui_.characterSetCombo->setCurrentIndex(static_cast<int>(settings_.choices.characterSetIndex));
}

void PrinterSettingsPages::readSwitches() {
    // Repeats the button gating in case of a direct call.
    if (busy_ || !windowIdle_) return;
    // The log is emptied and shown empty before the exchange starts, so only this read's lines
    // appear afterwards.
    settings_.log.clear();
    showLog();
    setBusy(true);
    runInBackground(
        *this,
        [channel = setup_.channel, timing = setup_.timing, carrier = setup_.carrier,
         settings = settings_]() mutable {
            SwitchRead out;
            try {
                UsbPrinterTransport transport(std::move(channel));
                out.result = readPrinterSettings(transport, carrier, timing, settings);
            } catch (const std::exception&) {
                out.result = PrinterReadResult::ExchangeFailed;
            }
            // The settings are returned even on failure, so the log of the attempt reaches the
            // page.
            out.settings = std::move(settings);
            return out;
        },
        [this](const SwitchRead& read) {
            const bool ok = read.result == PrinterReadResult::Ok;
            if (ok) {
                // Only a successful read replaces all settings. A failed read, below, replaces
                // only the log and keeps the values shown before.
                settings_ = read.settings;
                // The descriptions are the KT410's: they load for the model
                // the settings read showed.
                descriptionsLoaded_ =
                    loadsSwitchDescriptions(ui_.modelNameEdit->text().toStdString());
            } else {
                settings_.log = read.settings.log;
            }
            // A failed read clears readOk_, which disables the write until a read succeeds.
            readOk_ = ok;
            setBusy(false);
            showSettings();
            // A successful read points the button to virtual COM, and PrinterAbsent points it to
            // printer class. Any other failure leaves the caption as it was.
            if (ok)
                setInterfaceCaption(kVirtualComCaption);
            else if (read.result == PrinterReadResult::PrinterAbsent)
                // No printer-class printer: it may be running as a virtual COM port.
                setInterfaceCaption(kPrinterClassCaption);
            const std::string_view line = readStatusLine(setup_.carrier, read.result);
            if (!line.empty()) setup_.showMessage(std::string(line));
            // An absent printer gets only the status line. Every other failure also gets the error
            // box.
            if (!ok && read.result != PrinterReadResult::PrinterAbsent)
                messageBoxes().error(kGetUsbConfigError);
            emit readEnded(ok);
        },
        ExchangeLane::UsbPrinter);
}

void PrinterSettingsPages::writeSwitches() {
    if (busy_ || !windowIdle_) return;
    settings_.log.clear();
    showLog();
    setBusy(true);
    runInBackground(
        *this,
        [channel = setup_.channel, timing = setup_.timing, carrier = setup_.carrier,
         choices = settings_.choices]() mutable {
            try {
                UsbPrinterTransport transport(std::move(channel));
                return writePrinterSettings(transport, carrier, timing, choices);
            } catch (const std::exception&) {
                return PrinterWriteResult::ExchangeFailed;
            }
        },
        [this](PrinterWriteResult r) {
            // A write leaves settings_ and readOk_ as they were.
            setBusy(false);
            const std::string_view line = writeStatusLine(setup_.carrier, r);
            if (!line.empty()) setup_.showMessage(std::string(line));
            emit writeEnded(r == PrinterWriteResult::Ok);
        },
        ExchangeLane::UsbPrinter);
}

void PrinterSettingsPages::switchInterface() {
    if (busy_ || !windowIdle_) return;
    // Only the printer-class direction talks to the printer. The virtual-COM direction edits
    // settings_ in memory.
    if (caption_ == kPrinterClassCaption) {
        switchToPrinterClass();
        return;
    }
    // The printer changes only when the user writes the switches.
    chooseVirtualCom(settings_.choices);
    // Only the banks and their descriptions are repainted, since chooseVirtualCom changes only the
    // switches.
    for (std::size_t b = 0; b < banks_.size(); ++b) banks_[b]->showBits(settings_.choices.banks[b]);
    showDescriptions();
    setup_.showMessage(std::string(kPleaseClickWrite));
}

void PrinterSettingsPages::switchToPrinterClass() {
    // The port comes from the chosen item's data, which is its device path.
    const std::string port = ui_.comPortCombo->currentData().toString().toStdString();
    setBusy(true);
    runInBackground(
        *this,
        [devRoot = setup_.serialDevRoot, port] { return sendPrinterClassSwitch(devRoot, port); },
        [this](const PrinterClassSwitch& r) {
            setBusy(false);
            setup_.showMessage(
                std::string(r.ok ? kSwitchToPrinterClassOk : kSwitchToPrinterClassFail));
            // The boxes the port recorded are replayed on the GUI thread, in the order they were
            // recorded.
            for (const RecordingMessageBoxes::Box& b : r.boxes)
                messageBoxes().show(b.caption, b.text, b.icon, b.buttons);
            emit printerClassSwitchEnded(r.ok);
        },
        ExchangeLane::UsbPrinter);
}

/*
 * Drives the four-field address edit the way a user would, then checks what each field holds,
 * where the focus ends up and whether `changed` fires. It also checks the text parser and
 * formatter the edit is paired with. The helpers reach each field by its object name, `octet0` to
 * `octet3`. Typing, arrow, Backspace and Tab tests show and activate the window first, because
 * keys go to `QApplication::focusWidget()` and not to a fixed widget. Data-driven slots pair their
 * `_data` rows with one body through `QFETCH`.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "tests/qtest_support.h"
#include "widgets/ip_address_edit.h"
#include "widgets/ip_text.h"

namespace {

// findChild yields null when no child has the name, so every helper below relies on the edit
// naming its fields octet0 to octet3.
QLineEdit* octet(const IpAddressEdit& edit, int i) {
    return edit.findChild<QLineEdit*>(QStringLiteral("octet%1").arg(i));
}

// Collects the field texts left to right, so one QCOMPARE against a QStringList checks the whole
// edit at once.
QStringList fieldTexts(const IpAddressEdit& edit) {
    QStringList texts;
    for (int i = 0; i < 4; ++i) texts << octet(edit, i)->text();
    return texts;
}

// Gives -1 when the focus is outside the four fields, for example on a neighbouring QLineEdit, so
// a comparison against 0 to 3 cannot pass by accident.
int focusedOctet(const IpAddressEdit& edit) {
    for (int i = 0; i < 4; ++i)
        if (QApplication::focusWidget() == octet(edit, i)) return i;
    return -1;
}

// Keys go to whichever field has the focus at that moment, as a user's typing
// does, so the moves between fields take part.
void typeKeys(const QString& keys) {
    // Each character is sent as its Latin-1 key code, which is why the key strings in the rows
    // hold only ASCII digits, dots, letters and signs.
    for (QChar c : keys) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Sends a named key, such as Qt::Key_V with ControlModifier for a paste, to the widget that has
// the focus when the call is made.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Key clicks only reach focusWidget() once the window is active; qWaitForWindowActive returns
// false on timeout, and callers turn that into a failure through QVERIFY.
bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Each slot builds its own IpAddressEdit, so no field text or focus carries over between tests;
// the clipboard, though, is the system's and is set again by each paste row.
class IpAddressEditTest : public QObject {
    Q_OBJECT
  private slots:
    // The address is a quint32 whose highest byte fills the first field, so 0xC0000201 shows 192,
    // 0, 2, 1.
    void fieldsHoldOneOctetEach_data() {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("zero") << 0u << QStringList{"0", "0", "0", "0"};
        QTest::newRow("all ones") << 0xFFFFFFFFu << QStringList{"255", "255", "255", "255"};
        QTest::newRow("first octet high") << 0xC0000201u << QStringList{"192", "0", "2", "1"};
        QTest::newRow("distinct octets") << 0x0A141E28u << QStringList{"10", "20", "30", "40"};
    }
    // setAddress must fill the fields and read back unchanged through address(), while the spy
    // expects `changed` to stay silent for a set made in code.
    void fieldsHoldOneOctetEach() {
        QFETCH(quint32, address);
        QFETCH(QStringList, fields);
        IpAddressEdit edit;
        QSignalSpy changed(&edit, &IpAddressEdit::changed);
        edit.setAddress(address);
        QCOMPARE(fieldTexts(edit), fields);
        QCOMPARE(edit.address(), address);
        QVERIFY(!edit.isBlank());
        QCOMPARE(changed.count(), 0);  // only the user's edits signal
    }

    void blankDiffersFromZero() {
        IpAddressEdit edit;
        QVERIFY(edit.isBlank());
        QCOMPARE(edit.address(), 0u);

        edit.setAddress(0);
        QVERIFY(!edit.isBlank());

        edit.clear();
        QVERIFY(edit.isBlank());
        QCOMPARE(fieldTexts(edit), (QStringList{"", "", "", ""}));

        // A partly filled address reads its blank fields as 0.
        octet(edit, 0)->setText("10");
        QVERIFY(!edit.isBlank());
        // Only field 0 holds 10, so address() puts 10 in the top byte and reads the three blank
        // fields as 0, giving 0x0A000000.
        QCOMPARE(edit.address(), 0x0A000000u);
    }

    // Each row gives the keys, the field texts after them and the field left with the focus;
    // typing always starts in field 0.
    void typing_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("focus");
        QTest::newRow("full address") << "192.0.2.15" << QStringList{"192", "0", "2", "15"} << 3;
        // Three digits fill a field and move the focus on: 100 and 200 each jump, and 30 stays in
        // field 2 with room for one more digit.
        QTest::newRow("third digit moves on")
            << "10020030" << QStringList{"100", "200", "30", ""} << 2;
        // After 192 the focus is already in field 1, so the dot meets an empty field and is
        // dropped, and 168 lands in field 1 instead of field 2.
        QTest::newRow("dot after a full field skips nothing")
            << "192.168.1.1" << QStringList{"192", "168", "1", "1"} << 3;
        QTest::newRow("dot in an empty field is ignored")
            << ".5" << QStringList{"5", "", "", ""} << 0;
        // The fourth dot is dropped in field 3, so 4 and 5 join into 45.
        QTest::newRow("dot in the last field is ignored")
            << "1.2.3.4.5" << QStringList{"1", "2", "3", "45"} << 3;
        // Typing 300 is expected to show 255; the field then holds three digits, so the focus
        // moves to field 1.
        QTest::newRow("above 255 clamps") << "300" << QStringList{"255", "", "", ""} << 1;
        QTest::newRow("256 clamps in a later field")
            << "1.256" << QStringList{"1", "255", "", ""} << 2;
        // Trace: 1 and 2 make 12, while a, -, space and x are dropped; the dot moves on because
        // field 0 is not empty, and 3 lands in field 1.
        QTest::newRow("letters and signs are refused")
            << "1a-2 .x3" << QStringList{"12", "3", "", ""} << 1;
        // With field 3 full there is no later field, so the focus stays on it.
        QTest::newRow("all fields full")
            << "255255255255" << QStringList{"255", "255", "255", "255"} << 3;
    }
    void typing() {
        QFETCH(QString, keys);
        QFETCH(QStringList, fields);
        QFETCH(int, focus);
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        // The spy is made after focusFirst(), so only the typed keys count toward the signal.
        edit.focusFirst();
        QCOMPARE(focusedOctet(edit), 0);
        QSignalSpy changed(&edit, &IpAddressEdit::changed);

        typeKeys(keys);

        QCOMPARE(fieldTexts(edit), fields);
        QCOMPARE(focusedOctet(edit), focus);
        // The check is for more than zero and not an exact count, since the number of signals sent
        // per key is left to the edit.
        QVERIFY(changed.count() > 0);
    }

    // Field 2 is focused first, so the test shows that setFocus() on the edit chooses field 0 and
    // does not keep the last focused field.
    void setFocusLandsOnFirstField() {
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        octet(edit, 2)->setFocus();
        edit.setFocus();
        QCOMPARE(focusedOctet(edit), 0);
    }

    // One Tab enters at field 0 and the next one leaves for `after`, never stepping through fields
    // 1 to 3; Shift+Backtab from `after` also lands on field 0, not field 3.
    void tabEntersAndLeavesAsOneControl() {
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* edit = new IpAddressEdit(&window);
        auto* after = new QLineEdit(&window);
        QVERIFY(showActive(window));
        before->setFocus();
        pressKey(Qt::Key_Tab);
        QCOMPARE(focusedOctet(*edit), 0);
        pressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedOctet(*edit), 0);
    }

    // Typing 12.3 leaves 12 in field 0 and 3 in field 1, with the focus on field 1, as the
    // starting point for the Backspace steps.
    void backspaceAtFieldStartMovesBack() {
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        edit.focusFirst();
        typeKeys("12.3");
        QCOMPARE(focusedOctet(edit), 1);

        pressKey(Qt::Key_Backspace);  // deletes the 3
        QCOMPARE(fieldTexts(edit), (QStringList{"12", "", "", ""}));
        QCOMPARE(focusedOctet(edit), 1);

        pressKey(Qt::Key_Backspace);  // at the start: back to the end of "12"
        // Cursor position 2 is the end of "12", so the next Backspace deletes its last digit
        // instead of crossing another field.
        QCOMPARE(focusedOctet(edit), 0);
        QCOMPARE(octet(edit, 0)->cursorPosition(), 2);
        QCOMPARE(fieldTexts(edit), (QStringList{"12", "", "", ""}));

        pressKey(Qt::Key_Backspace);
        QCOMPARE(fieldTexts(edit), (QStringList{"1", "", "", ""}));

        // The first field has nothing before it.
        pressKey(Qt::Key_Backspace);
        pressKey(Qt::Key_Backspace);
        // The first of the two presses deletes the remaining 1; the second, at the start of field
        // 0, has nowhere to go, so the focus stays put and every field is blank.
        QCOMPARE(focusedOctet(edit), 0);
        QVERIFY(edit.isBlank());
    }

    // The address is set first so that every field holds two digits and the cursor positions below
    // fall at real field ends.
    void arrowsCrossFieldsAtTheEdges() {
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        edit.setAddress(0x0A141E28);  // 10.20.30.40
        octet(edit, 1)->setFocus();
        octet(edit, 1)->setCursorPosition(1);

        pressKey(Qt::Key_Right);  // inside the field: stays
        QCOMPARE(focusedOctet(edit), 1);
        // From position 1 in "20", Right only reaches position 2, the end of the same field.
        QCOMPARE(octet(edit, 1)->cursorPosition(), 2);
        pressKey(Qt::Key_Right);
        QCOMPARE(focusedOctet(edit), 2);
        // Right at the end of field 1 crosses to the start of field 2, position 0.
        QCOMPARE(octet(edit, 2)->cursorPosition(), 0);

        pressKey(Qt::Key_Left);
        QCOMPARE(focusedOctet(edit), 1);
        // Left at the start of field 2 goes back to the end of field 1, position 2 after "20".
        QCOMPARE(octet(edit, 1)->cursorPosition(), 2);

        octet(edit, 3)->setFocus();
        octet(edit, 3)->setCursorPosition(2);
        pressKey(Qt::Key_Right);  // nothing after the last field
        QCOMPARE(focusedOctet(edit), 3);

        octet(edit, 0)->setFocus();
        octet(edit, 0)->setCursorPosition(0);
        pressKey(Qt::Key_Left);
        QCOMPARE(focusedOctet(edit), 0);
        // Arrow keys move only the cursor and the focus, so the address is still 10.20.30.40.
        QCOMPARE(edit.address(), 0x0A141E28u);
    }

    // Each row sets the paste route, the field pasted into, the text that field already holds, and
    // the field texts expected afterwards.
    void pastedAddressFillsEveryField_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("fieldBefore");
        QTest::addColumn<bool>("byKeys");  // Ctrl+V, else the context menu's paste()
        QTest::addColumn<QStringList>("fields");
        const QStringList filled{"192", "0", "2", "1"};
        QTest::newRow("keys, empty first field") << "192.0.2.1" << 0 << "" << true << filled;
        // The 7 already in field 2 does not stop a Ctrl+V paste; all four fields take the pasted
        // octets.
        QTest::newRow("keys, into a field holding digits")
            << "192.0.2.1" << 2 << "7" << true << filled;
        QTest::newRow("keys, surrounding blanks") << " 192.0.2.1\n" << 3 << "" << true << filled;
        QTest::newRow("menu, empty field") << "192.0.2.1" << 1 << "" << false << filled;
        // Text with three groups, or with an octet above 255, leaves every field empty.
        QTest::newRow("keys, short address refused")
            << "192.0.2" << 1 << "" << true << QStringList{"", "", "", ""};
        QTest::newRow("keys, octet above 255 refused")
            << "192.0.2.256" << 0 << "" << true << QStringList{"", "", "", ""};
        // Text that is not a full address is handled like typing in the focused field, so 42
        // appears in field 2 only.
        QTest::newRow("keys, plain digits go into the field")
            << "42" << 2 << "" << true << QStringList{"", "", "42", ""};
        // Through paste(), a full address pasted into a field holding 12 is expected to change
        // nothing, while the Ctrl+V row with 7 fills every field.
        QTest::newRow("menu, address after digits refused")
            << "192.0.2.1" << 1 << "12" << false << QStringList{"", "12", "", ""};
    }
    void pastedAddressFillsEveryField() {
        QFETCH(QString, clipboard);
        QFETCH(int, field);
        QFETCH(QString, fieldBefore);
        QFETCH(bool, byKeys);
        QFETCH(QStringList, fields);
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        octet(edit, field)->setText(fieldBefore);
        octet(edit, field)->setFocus();
        // The cursor is put after any existing text, the position that the rows' expectations
        // assume.
        octet(edit, field)->setCursorPosition(fieldBefore.size());
        QApplication::clipboard()->setText(clipboard);

        // byKeys chooses between the shortcut sent to the focused field and a direct paste() call
        // on that field.
        if (byKeys)
            pressKey(Qt::Key_V, Qt::ControlModifier);
        else
            octet(edit, field)->paste();

        QCOMPARE(fieldTexts(edit), fields);
    }

    // Read-only must block typing, Backspace and Ctrl+V alike without sending `changed`, while
    // arrow movement keeps working.
    void readOnlyAndDisabledRefuseInput() {
        IpAddressEdit edit;
        QVERIFY(showActive(edit));
        edit.setAddress(0xC0000201);
        edit.setReadOnly(true);
        QVERIFY(edit.isReadOnly());
        QSignalSpy changed(&edit, &IpAddressEdit::changed);
        edit.focusFirst();
        octet(edit, 0)->setCursorPosition(3);
        typeKeys("5.");
        pressKey(Qt::Key_Backspace);
        QApplication::clipboard()->setText("10.0.0.1");
        pressKey(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.address(), 0xC0000201u);
        QCOMPARE(changed.count(), 0);
        // Looking around is still allowed.
        pressKey(Qt::Key_Right);
        // From wherever the earlier keys left the cursor, Right is expected to bring the focus to
        // field 1.
        QCOMPARE(focusedOctet(edit), 1);

        // Disabling the edit must reach every field, and clearing read-only must clear it on every
        // field too.
        edit.setEnabled(false);
        for (int i = 0; i < 4; ++i) QVERIFY(!octet(edit, i)->isEnabled());
        edit.setEnabled(true);
        edit.setReadOnly(false);
        for (int i = 0; i < 4; ++i) QVERIFY(!octet(edit, i)->isReadOnly());
    }
};

// Checks parseIpText and ipText, the text form of the quint32 address that the edit shows.
class IpTextTest : public QObject {
    Q_OBJECT
  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("address");
        // Valid text has exactly four dot-separated groups of one to three digits, each from 0 to
        // 255; leading zeros count, so 010 reads as 10.
        QTest::newRow("plain") << "192.0.2.1" << true << 0xC0000201u;
        QTest::newRow("extremes") << "255.0.0.255" << true << 0xFF0000FFu;
        QTest::newRow("leading zeros") << "010.001.2.3" << true << 0x0A010203u;
        QTest::newRow("octet 256") << "1.2.3.256" << false << 0u;
        QTest::newRow("three groups") << "1.2.3" << false << 0u;
        QTest::newRow("five groups") << "1.2.3.4.5" << false << 0u;
        QTest::newRow("empty group") << "1..3.4" << false << 0u;
        QTest::newRow("trailing dot") << "1.2.3.4." << false << 0u;
        QTest::newRow("four digits") << "0001.2.3.4" << false << 0u;
        // Blanks around the address are refused here, although the Ctrl+V row with a blank and a
        // newline around it still fills the edit.
        QTest::newRow("blank around") << " 1.2.3.4" << false << 0u;
        QTest::newRow("sign") << "+1.2.3.4" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, address);
        const std::optional<quint32> parsed = parseIpText(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, address);
            // Formatting and then parsing again must give the same value, so anything ipText
            // writes must be accepted by parseIpText.
            QCOMPARE(parseIpText(ipText(address)), parsed);
        }
    }

    // Each octet is written in decimal without leading zeros, starting with the highest byte.
    void text() {
        QCOMPARE(ipText(0), QStringLiteral("0.0.0.0"));
        QCOMPARE(ipText(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
        QCOMPARE(ipText(0xC0000207u), QStringLiteral("192.0.2.7"));
    }
};

}  // namespace

PRINTERMGR_QTEST(IpAddressEditTest);
PRINTERMGR_QTEST(IpTextTest);

#include "ip_address_edit_qtest.moc"

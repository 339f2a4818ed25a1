/*
 * Runs the read, write and Ethernet-switch sequences against FakePrinter and checks the exact
 * bytes sent, the lengths read, the order of opens and closes, and what lands in PrinterSettings
 * and its log. Replies are scripted per command and consumed in the order the sequence sends that
 * command, so a command sent twice takes two answers. Switch banks are plain bytes in which a set
 * bit shows its switch OFF; the description and interface-switch helpers are checked from bank
 * values alone.
 */
#include "printer/printer_sequences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "printer/interface_switch.h"
#include "tests/printer/fake_printer_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

namespace {

// Every test passes this timing, the PrinterTiming defaults scaled by 0.0, in place of real
// pauses.
const PrinterTiming kNoPauses = PrinterTiming{}.scaled(0.0);

// The four-byte query for one value code; printerId below builds the three-byte identity query.
Bytes query(int code) {
    return bytesOf({0x1D, 0x67, 0x34, code});
}
Bytes printerId(int n) {
    return bytesOf({0x1D, 0x49, n});
}
// Each write block in expectedWrite starts with kUnlock and ends with kLock.
const Bytes kUnlock = bytesOf({0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00});
const Bytes kLock = bytesOf({0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00});

// A printer that answers every query with something meaningful.
void scriptFullPrinter(FakePrinter& p) {
    // Query 0x30 and query 0x2B are each answered twice; the fake gives the first answer to the
    // first send of that command, so these calls must follow the read order.
    p.answer(query(0x27), "5");
    p.answer(query(0x28), "0");
    p.answer(query(0x29), "255");
    p.answer(query(0x2A), "96");
    p.answer(query(0x2B), "3");  // as switch bank 5
    p.answer(printerId(0x43), "KT410");
    p.answer(printerId(0x41), "V1.02");
    p.answer(query(0x10), "1234");
    p.answer(query(0x15), "567");
    p.answer(query(0x30), "7");  // as printer ID
    p.answer(query(0x24), "Thai");
    p.answer(printerId(0x45), "ROM-A");
    p.answer(query(0x21), "17");
    p.answer(query(0x22), "15");
    p.answer(query(0x30), "2");  // as print density
    p.answer(query(0x25), "1");
    p.answer(query(0x2B), "249");  // as Thai mode
}

// The 17 commands of a USB read in send order; query 0x30 and query 0x2B appear twice, matching
// the double answers above.
const std::vector<Bytes> kUsbReadCommands{
    query(0x27),     query(0x28), query(0x29), query(0x2A), query(0x2B), printerId(0x43),
    printerId(0x41), query(0x10), query(0x15), query(0x30), query(0x24), printerId(0x45),
    query(0x21),     query(0x22), query(0x30), query(0x25), query(0x2B)};

TEST(ReadPrinterSettings, WholeUsbReadIsByteExactAndFillsEverything) {
    FakePrinter p;
    scriptFullPrinter(p);
    PrinterSettings s;
    ASSERT_EQ(readPrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, s), PrinterReadResult::Ok);

    EXPECT_THAT(p.sent, ElementsAreArray(kUsbReadCommands));
    // The four switch reads and the SW5 read take 5 bytes; model name, language model and font ROM
    // take 64; every other read takes 10.
    EXPECT_THAT(p.readLengths,
                ElementsAre(5, 5, 5, 5, 5, 64, 10, 10, 10, 10, 64, 64, 10, 10, 10, 10, 10));
    EXPECT_EQ(p.events.front(), "open");
    EXPECT_EQ(p.events.back(), "close");

    EXPECT_EQ(s.choices.banks, (SwitchBanks{5, 0, 255, 96}));
    EXPECT_EQ(s.banksRead, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(s.switch5, "3");
    EXPECT_EQ(s.info.modelName, "KT410");
    EXPECT_EQ(s.info.firmwareRevision, "V1.02");
    EXPECT_EQ(s.info.hoursPowered, "1234");
    EXPECT_EQ(s.info.cutPaperCount, "567");
    EXPECT_EQ(s.info.printerId, "7");
    EXPECT_EQ(s.language.languageModel, "Thai");
    EXPECT_EQ(s.language.fontRom, "ROM-A");
    // The list fields show list text for the raw number in the log: code page 17 reads as "17 -
    // Cyrillic", density 2 as "2 - Dark", new font 1 as "OFF" and Thai 249 as "3 Pass".
    EXPECT_EQ(s.language.codePage, "17 - Cyrillic");
    EXPECT_EQ(s.language.characterSet, "15- Ex-Yugoslavia");
    EXPECT_EQ(s.language.printDensity, "2 - Dark");
    EXPECT_EQ(s.language.newFont, "OFF");
    EXPECT_EQ(s.language.thaiMode, "3 Pass");
    EXPECT_THAT(s.log,
                ElementsAre("Read Software Switch 1 = 5\r\n", "Read Software Switch 2 = 0\r\n",
                            "Read Software Switch 3 = 255\r\n", "Read Software Switch 4 = 96\r\n",
                            "Read Software Switch 5 = 3\r\n", "Read Model Name = KT410\r\n",
                            "Read Firmware Revision = V1.02\r\n", "Read Hours Powered = 1234\r\n",
                            "Read Cut Paper Count = 567\r\n", "Read Printer ID = 7\r\n",
                            "Read Language Model = Thai\r\n", "Read Font ROM = ROM-A\r\n",
                            "Read Code Page = 17\r\n", "Read International Character Set = 15\r\n",
                            "Read Print Density = 2\r\n", "Read New 8x16 Font = 1\r\n",
                            "Read Thai 1Pass//3Pass = 249\r\n"));
    // The USB status line has no closing period; the network one in the next test has one.
    EXPECT_EQ(readStatusLine(PrinterCarrier::MgrUsb, PrinterReadResult::Ok),
              "Read software switch OK");
}

TEST(ReadPrinterSettings, OverPort9100ModelAndFirmwareQueriesCarryAZeroAndReadsAreWider) {
    FakePrinter p;
    // No reopening between blocks, as on a network connection.
    p.reopens = false;
    scriptFullPrinter(p);
    PrinterSettings s;
    ASSERT_EQ(readPrinterSettings(p, PrinterCarrier::Kt41Network, kNoPauses, s),
              PrinterReadResult::Ok);
    std::vector<Bytes> expected = kUsbReadCommands;
    // Model and firmware queries gain a trailing zero here; since FakePrinter looks replies up by
    // exact bytes, those two get silence.
    expected[5].push_back(0x00);
    expected[6].push_back(0x00);
    EXPECT_THAT(p.sent, ElementsAreArray(expected));
    // Every read but the first five is 256 bytes wide.
    std::vector<std::size_t> lengths(17, 256);
    std::fill_n(lengths.begin(), 5, 5);
    EXPECT_THAT(p.readLengths, ElementsAreArray(lengths));
    EXPECT_EQ(s.language.thaiMode, "3 Pass");
    EXPECT_EQ(readStatusLine(PrinterCarrier::Kt41Network, PrinterReadResult::Ok),
              "Read software switch OK.");
}

TEST(ReadPrinterSettings, SilentAndGarbledAnswersLeaveChoicesAsTheyWere) {
    FakePrinter p;
    // A reply without the header still logs its text but sets no bank.
    p.answerRaw(query(0x27), bytesOf({'x', '5', 0}));  // no header
    p.answer(query(0x28), "abc");
    p.answer(query(0x29), "-1");
    p.answer(query(0x2A), "256");
    p.answer(query(0x21), "14");  // no such code page
    p.answer(query(0x22), "14");  // no character set 14
    // The first 0x30 reply, empty, goes to the printer ID; the second goes to print density.
    p.answer(query(0x30), "");
    p.answer(query(0x30), "3");  // past the density list
    p.answer(query(0x25), "x");
    PrinterSettings s;
    // Aggregate order: banks, then the code page, character set, print density and new font
    // indices.
    s.choices = {{1, 2, 3, 4}, 6, 8, 1, 1};
    s.language.thaiMode = "1 Pass";
    s.info.modelName = "stale";
    const PrinterSettings before = s;

    ASSERT_EQ(readPrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, s), PrinterReadResult::Ok);
    EXPECT_EQ(s.choices.banks, before.choices.banks);
    // No bank answer was usable, so none is marked as read.
    EXPECT_EQ(s.banksRead, (std::array<bool, 4>{}));
    EXPECT_EQ(s.choices.codePageIndex, 6u);
    EXPECT_EQ(s.choices.characterSetIndex, 8u);
    EXPECT_EQ(s.choices.printDensityIndex, 1u);
    EXPECT_EQ(s.choices.newFontIndex, 1u);
    // The lists' fields show what stays selected; information shows what came.
    EXPECT_EQ(s.language.codePage, "17 - Cyrillic");
    // Index 8 still shows "8 - Japan" though 14 came back, and the unscripted 0x2B leaves thaiMode
    // as it was.
    EXPECT_EQ(s.language.characterSet, "8 - Japan");
    EXPECT_EQ(s.language.printDensity, "1 - Light");
    EXPECT_EQ(s.language.thaiMode, "1 Pass");
    // Information fields take what came even when nothing came, replacing "stale".
    EXPECT_EQ(s.info.modelName, "");
    // Each of the 17 queries is logged whatever its reply.
    EXPECT_EQ(s.log.size(), 17u);
    EXPECT_EQ(s.log[0], "Read Software Switch 1 = 5\r\n");
    EXPECT_EQ(s.log[5], "Read Model Name = \r\n");
}

TEST(ReadPrinterSettings, AFailedReadKeepsTheSettingsAndLogsWhatCame) {
    FakePrinter p;
    scriptFullPrinter(p);
    // Index 6 is the seventh receive, the firmware revision read.
    p.failReceiveAt = 6;  // firmware revision
    PrinterSettings s;
    s.choices.banks = {9, 9, 9, 9};
    ASSERT_EQ(readPrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, s),
              PrinterReadResult::ExchangeFailed);
    // Banks 1 to 4 were read before the failure, yet a failed read applies none of them.
    EXPECT_EQ(s.choices.banks, (SwitchBanks{9, 9, 9, 9}));
    EXPECT_EQ(s.info.modelName, "");
    // Six log lines (five switches and the model), seven sends since the firmware query went out
    // before its receive failed, and the transport is still closed at the end.
    EXPECT_EQ(s.log.size(), 6u);
    EXPECT_EQ(p.sent.size(), 7u);
    EXPECT_EQ(p.events.back(), "close");
    EXPECT_EQ(readStatusLine(PrinterCarrier::MgrUsb, PrinterReadResult::ExchangeFailed),
              "Read software switch FAILED");
}

TEST(PrinterSequences, AnAbsentPrinterGetsNothingSent) {
    FakePrinter p;
    // One Absent for each of the three sequences below, each of which opens once.
    p.openResults = {TransportOpen::Absent, TransportOpen::Absent, TransportOpen::Absent};
    PrinterSettings s;
    EXPECT_EQ(readPrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, s),
              PrinterReadResult::PrinterAbsent);
    EXPECT_EQ(writePrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, s.choices),
              PrinterWriteResult::PrinterAbsent);
    EXPECT_EQ(switchToEthernet(p, kNoPauses), EthernetSwitchResult::PrinterAbsent);
    EXPECT_TRUE(p.sent.empty());
    // USB shows no message line for either; the switch reports its failure.
    EXPECT_EQ(readStatusLine(PrinterCarrier::MgrUsb, PrinterReadResult::PrinterAbsent), "");
    EXPECT_EQ(writeStatusLine(PrinterCarrier::MgrUsb, PrinterWriteResult::PrinterAbsent), "");
    EXPECT_EQ(ethernetSwitchStatusLine(EthernetSwitchResult::PrinterAbsent), "Switch FAILED");
}

// The choices of the write tests: SW1 "_5", SW4 with SW4-6 and SW4-7 "OFF".
PrinterChoices writeChoices() {
    // Banks SW1 to SW4, then code page index 8, character set index 14, print density index 2 and
    // new font index 1.
    return {{5, 0, 255, 96}, 8, 14, 2, 1};
}

std::vector<Bytes> expectedWrite() {
    // Three unlock-to-lock blocks: SW2, SW3 and the language fields first, then SW4, then SW1
    // alone and last. Switch values are padded with zeros to five bytes after the code, code page,
    // density and new font to four, character set to three, and the language name is cut to 21
    // characters with no zero.
    return {kUnlock,
            bytesOf({0x1D, 0x67, 0x38, 0x28, '0', 0, 0, 0, 0}),
            bytesOf({0x1D, 0x67, 0x38, 0x29, '2', '5', '5', 0, 0}),
            bytesOf({0x1D, 0x67, 0x38, 0x21, '1', '9', 0, 0}),
            bytesOf({0x1D, 0x67, 0x38, 0x24}, "Multilingual (Latin+E"),
            bytesOf({0x1D, 0x67, 0x38, 0x22, '1', '5', 0}),
            bytesOf({0x1D, 0x67, 0x38, 0x30, '2', 0, 0, 0}),
            bytesOf({0x1D, 0x67, 0x38, 0x25, '1', 0, 0, 0}),
            kLock,
            kUnlock,
            bytesOf({0x1D, 0x67, 0x38, 0x2A, '9', '6', 0, 0, 0}),
            kLock,
            kUnlock,
            bytesOf({0x1D, 0x67, 0x38, 0x27, '5', 0, 0, 0, 0}),
            kLock};
}

TEST(WritePrinterSettings, UsbWriteIsByteExactWithSw1InAHandleOfItsOwn) {
    FakePrinter p;
    ASSERT_EQ(writePrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, writeChoices()),
              PrinterWriteResult::Ok);
    EXPECT_THAT(p.sent, ElementsAreArray(expectedWrite()));
    // On USB the first two blocks share one open (12 sends); the printer is closed and opened
    // again for the three sends of SW1's block.
    std::vector<std::string> events{"open"};
    events.insert(events.end(), 12, "send");
    events.push_back("close");
    events.push_back("open");
    events.insert(events.end(), 3, "send");
    events.push_back("close");
    // The sequence's guard closes once more on its way out.
    events.push_back("close");
    EXPECT_THAT(p.events, ElementsAreArray(events));
    EXPECT_EQ(writeStatusLine(PrinterCarrier::MgrUsb, PrinterWriteResult::Ok),
              "Write software switch OK");
}

TEST(WritePrinterSettings, Port9100KeepsOneConnectionForTheSameBytes) {
    FakePrinter p;
    p.reopens = false;
    ASSERT_EQ(writePrinterSettings(p, PrinterCarrier::Kt41Network, kNoPauses, writeChoices()),
              PrinterWriteResult::Ok);
    EXPECT_THAT(p.sent, ElementsAreArray(expectedWrite()));
    // Without reopening, the same 15 sends go over a single open.
    EXPECT_EQ(std::count(p.events.begin(), p.events.end(), "open"), 1);
    EXPECT_EQ(writeStatusLine(PrinterCarrier::Kt41Network, PrinterWriteResult::Ok),
              "Write software switch OK.");
}

TEST(WritePrinterSettings, FailuresBeforeAndBetweenBlocks) {
    {
        // SW1's block is skipped when the printer cannot be opened again.
        FakePrinter p;
        // The first open serves the first two blocks; the second, for SW1, reports Absent.
        p.openResults = {TransportOpen::Opened, TransportOpen::Absent};
        EXPECT_EQ(writePrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, writeChoices()),
                  PrinterWriteResult::Switch1Skipped);
        EXPECT_EQ(p.sent.size(), 12u);
        // That leaves the 12 sends of the first two blocks and no SW1 value.
        EXPECT_THAT(p.sent, Not(Contains(bytesOf({0x1D, 0x67, 0x38, 0x27, '5', 0, 0, 0, 0}))));
    }
    {
        // A choice outside its list sends nothing at all.
        FakePrinter p;
        PrinterChoices c = writeChoices();
        // One past the end of the list.
        c.codePageIndex = kCodePages.size();
        EXPECT_EQ(writePrinterSettings(p, PrinterCarrier::MgrUsb, kNoPauses, c),
                  PrinterWriteResult::InvalidChoice);
        // The choice is checked before opening: not even an open is recorded.
        EXPECT_TRUE(p.events.empty());
    }
}

// Read, then let the user choose, then write: each case checks what the
// window shows and what reaches the printer.
struct EdgeCase {
    // answers scripts the printer that is read, choose edits the settings between read and write,
    // and check sees the settings and every buffer sent to a second printer.
    const char* what;
    std::function<void(FakePrinter&)> answers;
    std::function<void(PrinterSettings&)> choose;
    std::function<void(const PrinterSettings&, const std::vector<Bytes>& written)> check;
};

// Index of a code page by its list text, or kCodePages.size() when none matches, which the write
// refuses with InvalidChoice and so fails the case's ASSERT.
std::size_t codePageIndexOfText(std::string_view listText) {
    for (std::size_t i = 0; i < kCodePages.size(); ++i)
        if (kCodePages[i].listText == listText) return i;
    return kCodePages.size();
}

TEST(PrinterSettingsEdgeCases, ReadChooseWrite) {
    const auto none = [](PrinterSettings&) {};
    const EdgeCase cases[] = {
        {"SW1 _5: SW1-1 and SW1-3 OFF, the rest ON, and back unchanged",
         [](FakePrinter& p) { p.answer(query(0x27), "5"); }, none,
         [](const PrinterSettings& s, const std::vector<Bytes>& w) {
             // 5 has the bits of value 1 and 4 set, that is switches 1 and 3, and only those read
             // OFF.
             for (int k = 1; k <= 8; ++k)
                 EXPECT_EQ(switchPosition(s.choices.banks[0], k),
                           (k == 1 || k == 3) ? SwitchPosition::Off : SwitchPosition::On)
                     << "SW1-" << k;
             // Written back as the digit 5, 0x35, padded to five bytes.
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x27, 0x35, 0, 0, 0, 0})));
         }},
        {"SW1 _300 changes no switch", [](FakePrinter& p) { p.answer(query(0x27), "300"); }, none,
         [](const PrinterSettings& s, const std::vector<Bytes>& w) {
             // 300 is refused, so SW1 keeps the starting 0xA0, written as its decimal 160.
             EXPECT_EQ(s.choices.banks[0], 0xA0);
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x27, '1', '6', '0', 0, 0})));
         }},
        {"code page 17 selects Cyrillic", [](FakePrinter& p) { p.answer(query(0x21), "17"); }, none,
         [](const PrinterSettings& s, const std::vector<Bytes>&) {
             EXPECT_EQ(s.language.codePage, "17 - Cyrillic");
             EXPECT_EQ(kCodePages[s.choices.codePageIndex].name, "Cyrillic");
         }},
        {"choosing 19 writes 19 and the first 21 characters of its name", [](FakePrinter&) {},
         [](PrinterSettings& s) {
             // Selects by list text; chooseCodePage also sets the character set, as the last two
             // cases show.
             chooseCodePage(s.choices, codePageIndexOfText("19 - Multilingual(Euro)"));
         },
         [](const PrinterSettings&, const std::vector<Bytes>& w) {
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x21, '1', '9', 0, 0})));
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x24}, "Multilingual (Latin+E")));
         }},
        {"character set 15 selects Ex-Yugoslavia and writes 15",
         [](FakePrinter& p) { p.answer(query(0x22), "15"); }, none,
         [](const PrinterSettings& s, const std::vector<Bytes>& w) {
             EXPECT_EQ(s.language.characterSet, "15- Ex-Yugoslavia");
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x22, '1', '5', 0})));
         }},
        {"Thai 249 is 3 Pass",
         [](FakePrinter& p) {
             // The first 0x2B reply goes to switch 5 and the second to Thai mode.
             p.answer(query(0x2B), "");
             p.answer(query(0x2B), "249");
         },
         none,
         [](const PrinterSettings& s, const std::vector<Bytes>&) {
             EXPECT_EQ(s.language.thaiMode, "3 Pass");
         }},
        {"Thai 255 is 1 Pass",
         [](FakePrinter& p) {
             p.answer(query(0x2B), "");
             p.answer(query(0x2B), "255");
         },
         none,
         [](const PrinterSettings& s, const std::vector<Bytes>&) {
             EXPECT_EQ(s.language.thaiMode, "1 Pass");
         }},
        {"Thai 250 keeps the shown mode",
         [](FakePrinter& p) {
             p.answer(query(0x2B), "");
             p.answer(query(0x2B), "250");
         },
         none,
         [](const PrinterSettings& s, const std::vector<Bytes>&) {
             // 250 is neither 249 nor 255, so the starting "earlier" stays.
             EXPECT_EQ(s.language.thaiMode, "earlier");
         }},
        {"Japanese code page brings 8 - Japan", [](FakePrinter&) {},
         [](PrinterSettings& s) { chooseCodePage(s.choices, 1); },
         [](const PrinterSettings& s, const std::vector<Bytes>& w) {
             // Code page index 1 brings character set "8 - Japan" with it.
             EXPECT_EQ(kCharacterSets[s.choices.characterSetIndex].listText, "8 - Japan");
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x22, '8', 0, 0})));
         }},
        {"any other code page brings 0 - U.S.A.",
         [](FakePrinter& p) { p.answer(query(0x22), "8"); },
         [](PrinterSettings& s) { chooseCodePage(s.choices, 2); },
         [](const PrinterSettings& s, const std::vector<Bytes>& w) {
             // Index 2 resets the character set to "0 - U.S.A." even though the read gave 8.
             EXPECT_EQ(kCharacterSets[s.choices.characterSetIndex].listText, "0 - U.S.A.");
             EXPECT_THAT(w, Contains(bytesOf({0x1D, 0x67, 0x38, 0x22, '0', 0, 0})));
         }},
    };
    // Each case reads from a fresh printer with SW1 at 0xA0 and thaiMode "earlier", so unscripted
    // queries stay silent and leave these values; the write goes to a separate printer so that
    // only its bytes are checked.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrinter p;
        c.answers(p);
        PrinterSettings s;
        s.choices.banks = {0xA0, 0, 0, 0};
        s.language.thaiMode = "earlier";
        ASSERT_EQ(readPrinterSettings(p, PrinterCarrier::Kt41Usb, kNoPauses, s),
                  PrinterReadResult::Ok);
        c.choose(s);
        FakePrinter w;
        ASSERT_EQ(writePrinterSettings(w, PrinterCarrier::Kt41Usb, kNoPauses, s.choices),
                  PrinterWriteResult::Ok);
        c.check(s, w.sent);
    }
}

TEST(SwitchDescriptions, CombinedGroupsShowTheirValue) {
    struct Case {
        SwitchBanks banks;
        int bank;
        std::vector<int> switches;
        std::string text;
    };
    // SW3-5 to SW3-8 form one group: 0xF0 and 0x70 give 100% and 90%, while 0x00 and 0x40 have no
    // entry and show null. Every switch of a group shows the same line.
    const Case cases[] = {
        {{0, 0, 0xF0, 0}, 3, {5, 6, 7, 8}, "Print Density - 100%"},
        {{0, 0, 0x00, 0}, 3, {5, 6, 7, 8}, "Print Density - null"},
        {{0, 0, 0x70, 0}, 3, {5, 6, 7, 8}, "Print Density - 90%"},
        {{0, 0, 0x40, 0}, 3, {5, 6, 7, 8}, "Print Density - null"},
        {{0, 0, 0, 0x20}, 4, {6, 7}, "Line Feed Reduction - Reduce 50%"},
        {{0, 0, 0, 0x06}, 4, {2, 3}, "Barcode Height Reduction - Disable"},
        {{0, 0, 0, 0x00}, 4, {4, 5}, "Line Space Reduction - Reduce 75%"},
    };
    for (const Case& c : cases) {
        const auto lines = describeSwitches(c.banks);
        for (int k : c.switches)
            EXPECT_EQ(lines[switchSlot(c.bank, k)], c.text) << "SW" << c.bank << "-" << k;
    }
    // A plain switch shows the text of its own position.
    const auto lines = describeSwitches({0x20, 0, 0, 0});
    // SW1-6 is set in 0x20 and SW1-5 is clear, so each shows the text of its own position.
    EXPECT_EQ(lines[switchSlot(1, 6)], "Interface - Default");
    EXPECT_EQ(lines[switchSlot(1, 5)], "Print Speed - 200mm//s");
    // Descriptions load for some model names and not for others.
    EXPECT_TRUE(loadsSwitchDescriptions("KT_WIFI_PRINTER"));
    EXPECT_FALSE(loadsSwitchDescriptions("QX_WIFI_IFBOARD"));
}

TEST(EthernetSwitch, SetsSw1FromAValidAnswerOnly) {
    struct Case {
        const char* answer;
        EthernetSwitchResult result;
        std::vector<Bytes> afterQuery;  // what follows unlock and the SW1 query
    };
    // Unlock, a set command with code 0x34 and no value, then lock, expected as one send after SW1
    // is written.
    const Bytes restart = bytesOf({0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x34, 0x1D,
                                   0x67, 0x6C, 0x63, 0x6B, 0x00});
    // 5 becomes 21 (0x10 added) and 24 becomes 16 (0x08 dropped); 16 already has that form and
    // ends after the query, as do a refused answer and silence.
    const Case cases[] = {
        {"5",
         EthernetSwitchResult::Switched,
         {bytesOf({0x1D, 0x67, 0x38, 0x27, '2', '1', 0, 0, 0}), kLock, restart}},
        {"24",
         EthernetSwitchResult::Switched,
         {bytesOf({0x1D, 0x67, 0x38, 0x27, '1', '6', 0, 0, 0}), kLock, restart}},
        {"16", EthernetSwitchResult::AlreadyEthernet, {}},
        {"300", EthernetSwitchResult::InvalidAnswer, {}},
        {nullptr, EthernetSwitchResult::InvalidAnswer, {}},  // silent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "silent");
        FakePrinter p;
        // A null answer leaves the query unscripted, so the read returns only zeros.
        if (c.answer) p.answer(query(0x27), c.answer);
        EXPECT_EQ(switchToEthernet(p, kNoPauses), c.result);
        std::vector<Bytes> expected{kUnlock, query(0x27)};
        expected.insert(expected.end(), c.afterQuery.begin(), c.afterQuery.end());
        EXPECT_THAT(p.sent, ElementsAreArray(expected));
        // Exactly one 5-byte read, the SW1 query, in every case.
        EXPECT_THAT(p.readLengths, ElementsAre(5));
        EXPECT_EQ(p.events.back(), "close");
    }
    EXPECT_EQ(ethernetSwitchStatusLine(EthernetSwitchResult::InvalidAnswer), "Switch FAILED");
    // The Ethernet switch is offered for some model names and not for others.
    EXPECT_TRUE(offersEthernetSwitch("QX3100X-S"));
    EXPECT_TRUE(offersEthernetSwitch("QX5400"));
    EXPECT_FALSE(offersEthernetSwitch("QX3100"));
}

TEST(InterfaceSwitch, PrinterClassBytesAndVirtualComChoice) {
    // Unlock, SW1 set to 255 and lock in one buffer; here the SW1 value ends in a single zero, not
    // the five-byte padding of the write.
    const auto bytes = printerClassSwitchBytes();
    EXPECT_THAT(bytes, ElementsAre(0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x27, 0x32,
                                   0x35, 0x35, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00));
    PrinterChoices c;
    c.banks = {0xFF, 0xFF, 0xFF, 0xFF};
    // From all 0xFF, SW1 loses bits 0x01, 0x02 and 0x20 (0xFF to 0xDC) and SW4 loses 0x80 (to
    // 0x7F), since a clear bit means ON.
    chooseVirtualCom(c);
    // SW1-1, SW1-2, SW1-6 and SW4-8 "ON"; nothing else moves.
    EXPECT_EQ(c.banks, (SwitchBanks{0xDC, 0xFF, 0xFF, 0x7F}));
}

}  // namespace

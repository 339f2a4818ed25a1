// The simulated printer's command interpreter, fed the byte strings the
// managers send, whole, split and batched.
#include "devsim/printer_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devsim::PrinterCommands;
using devsim::PrinterLogEntry;
using devsim::PrinterState;
using Bytes = std::vector<std::uint8_t>;
using Kind = PrinterLogEntry::Kind;
using Outcome = PrinterLogEntry::Outcome;

// The left operand is taken by value and the right appended to it, so batches are built by
// chaining + without changing the parts.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

// "_", the text and its 0 byte.
Bytes answer(const std::string& text) {
    return Bytes{0x5F} + ascii(text) + Bytes{0x00};
}

// A read command is four bytes ending in the value's code, and the log records that last byte as
// the entry's code.
Bytes readValue(std::uint8_t code) {
    return {0x1D, 0x67, 0x34, code};
}
Bytes printerId(std::uint8_t code) {
    return {0x1D, 0x49, code};
}
const Bytes kUnlock{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00};
const Bytes kLock{0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

// A set as the managers send it: the value text in a zero-filled buffer of
// the command's fixed length, cut when it does not fit.
Bytes fixedSet(std::uint8_t code, const std::string& text, std::size_t length) {
    Bytes out = Bytes{0x1D, 0x67, 0x38, code} + ascii(text);
    out.resize(length, 0x00);
    return out;
}

// The state every test starts from: the five switch banks are read by codes 0x27 to 0x2B, in that
// order.
PrinterState shopPrinter() {
    PrinterState s;
    s.switches = {5, 64, 240, 42, 249};
    s.modelName = "KT410-W";
    s.firmwareRevision = "V2.13";
    s.hoursPowered = "1234";
    s.cutPaperCount = "56789";
    s.languageModel = "Katakana Japanese";
    s.fontRom = "JIS 24x24";
    s.codePage = 17;
    s.characterSet = 15;
    s.density = 2;
    s.font8x16 = 0;
    return s;
}

PrinterCommands shopCommands() {
    // No faults: every read is answered with its value.
    return PrinterCommands({shopPrinter(), {}});
}

std::vector<Outcome> outcomes(const PrinterCommands& p) {
    std::vector<Outcome> out;
    for (const auto& e : p.log()) out.push_back(e.outcome);
    return out;
}

std::vector<Kind> kinds(const PrinterCommands& p) {
    std::vector<Kind> out;
    for (const auto& e : p.log()) out.push_back(e.kind);
    return out;
}

// Each read runs on a fresh interpreter and must produce exactly one Answered log entry, holding
// the whole command and its last byte as the code.
TEST(PrinterCommands, AnswersEveryReadByteExact) {
    struct Case {
        Bytes command;
        std::string value;
    };
    const Case cases[] = {
        {readValue(0x27), "5"},
        {readValue(0x28), "64"},
        {readValue(0x29), "240"},
        {readValue(0x2A), "42"},
        {readValue(0x2B), "249"},  // bank 5, the Thai mode: 3-pass
        {readValue(0x10), "1234"},
        {readValue(0x15), "56789"},
        {readValue(0x30), "2"},  // density, also what the managers show as printer ID
        {readValue(0x24), "Katakana Japanese"},
        {readValue(0x21), "17"},
        {readValue(0x22), "15"},
        {readValue(0x25), "0"},
        {printerId(0x43), "KT410-W"},
        {printerId(0x41), "V2.13"},
        {printerId(0x45), "JIS 24x24"},
    };
    for (const auto& c : cases) {
        PrinterCommands p = shopCommands();
        EXPECT_EQ(p.feed(c.command), answer(c.value)) << c.value;
        ASSERT_EQ(p.log().size(), 1u);
        EXPECT_EQ(p.log()[0].outcome, Outcome::Answered);
        EXPECT_EQ(p.log()[0].code, c.command.back());
        EXPECT_EQ(p.log()[0].bytes, c.command);
    }
}

// The eight commands go in one feed, and the answers come back concatenated in the same order.
TEST(PrinterCommands, AWholeReadSequenceInOneBatchIsAnsweredInOrder) {
    // Over USB GS I is three bytes; over TCP 9100 a fourth, zero byte follows.
    for (const Bytes& idTail : {Bytes{}, Bytes{0x00}}) {
        Bytes batch, expected;
        const auto add = [&](const Bytes& command, const std::string& value) {
            batch = batch + command;
            expected = expected + answer(value);
        };
        add(readValue(0x27), "5");
        add(readValue(0x2B), "249");
        add(printerId(0x43) + idTail, "KT410-W");
        add(printerId(0x41) + idTail, "V2.13");
        add(readValue(0x10), "1234");
        add(readValue(0x24), "Katakana Japanese");
        add(printerId(0x45), "JIS 24x24");
        add(readValue(0x21), "17");
        PrinterCommands p = shopCommands();
        EXPECT_EQ(p.feed(batch), expected);
        EXPECT_EQ(p.log().size(), 8u);  // the zero bytes are not logged as strays
        for (const auto& e : p.log()) EXPECT_EQ(e.outcome, Outcome::Answered);
    }
}

// What "Write Software Switch" sends: three blocks of fixed-length sets.
Bytes writeSequence() {
    // Three unlock-lock blocks, with seven sets in the first and one in each of the others, make
    // the 9 sets counted in expectWritten.
    return kUnlock + fixedSet(0x28, "130", 9) + fixedSet(0x29, "15", 9) + fixedSet(0x21, "19", 8) +
           // the name fills the 25 bytes: no room for its 0 byte
           fixedSet(0x24, "Multilingual (Latin+Euro)", 25) + fixedSet(0x22, "15", 7) +
           fixedSet(0x30, "1", 8) + fixedSet(0x25, "1", 8) + kLock + kUnlock +
           fixedSet(0x2A, "255", 9) + kLock + kUnlock + fixedSet(0x27, "5", 9) + kLock;
}

void expectWritten(const PrinterCommands& p) {
    const PrinterState& s = p.state();
    // Banks 1 to 4 take "5", "130", "15" and "255", and bank 5 keeps 249 because no set for 0x2B
    // is sent.
    EXPECT_EQ(s.switches, (std::array<std::uint8_t, 5>{5, 130, 15, 255, 249}));
    EXPECT_EQ(s.codePage, 19);
    EXPECT_EQ(s.languageModel, "Multilingual (Latin+E");
    EXPECT_EQ(s.characterSet, 15);
    EXPECT_EQ(s.density, 1);
    EXPECT_EQ(s.font8x16, 1);
    EXPECT_FALSE(s.unlocked);
    EXPECT_EQ(p.log().size(), 15u);  // 3 unlocks, 9 sets, 3 locks, no strays
    for (const auto& e : p.log()) EXPECT_EQ(e.outcome, Outcome::Applied) << describe(e);
}

TEST(PrinterCommands, AppliesTheWriteSequenceWhetherBatchedOrSplit) {
    const Bytes all = writeSequence();
    {
        PrinterCommands p = shopCommands();
        EXPECT_TRUE(p.feed(all).empty());
        expectWritten(p);
        // Entry 4 is the 0x24 set: unlock, then 0x28, 0x29 and 0x21 come before it.
        EXPECT_EQ(p.log()[4].text, "Multilingual (Latin+E");
    }
    {
        PrinterCommands p = shopCommands();
        // Fed one byte at a time, no feed may answer anything, since the sequence holds only
        // unlocks, sets and locks.
        for (const std::uint8_t b : all) EXPECT_TRUE(p.feed(Bytes{b}).empty());
        expectWritten(p);
    }
    // Every split point is tried, so a command cut anywhere must be held over and finished by the
    // next feed.
    for (std::size_t cut = 1; cut < all.size(); ++cut) {
        SCOPED_TRACE(cut);
        PrinterCommands p = shopCommands();
        p.feed(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
        p.feed(Bytes(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end()));
        expectWritten(p);
    }
}

TEST(PrinterCommands, ReadsAndSetsMixedInOneBatchSeeEachOthersEffect) {
    PrinterCommands p = shopCommands();
    const Bytes got = p.feed(readValue(0x27) + kUnlock + fixedSet(0x27, "200", 9) + kLock +
                             readValue(0x27) + readValue(0x21));
    // The set takes effect before the later read, so the second read of 0x27 answers "200";
    // unlock, set and lock add no bytes of their own.
    EXPECT_EQ(got, answer("5") + answer("200") + answer("17"));
}

TEST(PrinterCommands, SetsOutsideAnUnlockedBlockAreDropped) {
    PrinterCommands p = shopCommands();
    p.feed(fixedSet(0x27, "255", 9));                  // never unlocked
    p.feed(kUnlock + kLock + fixedSet(0x21, "0", 8));  // after the lock
    p.feed(kUnlock + fixedSet(0x22, "3", 7) + kLock);  // inside: taken
    EXPECT_EQ(p.state().switches[0], 5);
    EXPECT_EQ(p.state().codePage, 17);
    EXPECT_EQ(p.state().characterSet, 3);
    // Sets outside a block are logged as Locked with their text kept; the unlock and lock
    // themselves are Applied.
    EXPECT_EQ(outcomes(p), (std::vector<Outcome>{
                               Outcome::Locked, Outcome::Applied, Outcome::Applied, Outcome::Locked,
                               Outcome::Applied, Outcome::Applied, Outcome::Applied}));
    EXPECT_EQ(p.log()[0].text, "255");
}

// Each value goes out as a 9-byte set inside its own block. The log index 1 is the set, and the
// state fields checked must be unchanged.
TEST(PrinterCommands, RefusesReadOnlyValuesAndValuesOutOfRange) {
    struct Case {
        std::uint8_t code;
        std::string text;
        Outcome outcome;
    };
    const Case cases[] = {
        {0x2B, "255", Outcome::Refused},  // bank 5 is the printer's own
        {0x10, "0", Outcome::Refused},     {0x15, "0", Outcome::Refused},
        {0x27, "256", Outcome::Refused},   {0x27, "2a", Outcome::Refused},
        {0x27, "", Outcome::Refused},      {0x30, "3", Outcome::Refused},
        {0x22, "16", Outcome::Refused},    {0x25, "2", Outcome::Refused},
        {0x2F, "1", Outcome::NoSuchValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PrinterCommands p = shopCommands();
        p.feed(kUnlock + fixedSet(c.code, c.text, 9) + kLock);
        ASSERT_EQ(p.log().size(), 3u);
        EXPECT_EQ(p.log()[1].outcome, c.outcome);
        EXPECT_EQ(p.log()[1].code, c.code);
        PrinterState expected = shopPrinter();
        EXPECT_EQ(p.state().switches, expected.switches);
        EXPECT_EQ(p.state().hoursPowered, expected.hoursPowered);
        EXPECT_EQ(p.state().density, expected.density);
        EXPECT_EQ(p.state().characterSet, expected.characterSet);
        EXPECT_EQ(p.state().font8x16, expected.font8x16);
    }
}

TEST(PrinterCommands, TakesTheInterfaceSwitchWrites) {
    // To printer class: 20 bytes in one write, SW1 set in 8 bytes.
    const Bytes toPrinterClass{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x27,
                               0x32, 0x35, 0x35, 0x00, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};
    PrinterCommands p = shopCommands();
    EXPECT_TRUE(p.feed(toPrinterClass).empty());
    EXPECT_EQ(p.state().switches[0], 255);
    EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::Unlock, Kind::SetValue, Kind::Lock}));

    // To Ethernet: SW1 with SW1-5 "OFF" and SW1-4 "ON", lock, then the
    // restart code with no value between unlock and lock.
    PrinterCommands q = shopCommands();
    q.feed(kUnlock + fixedSet(0x27, "21", 9) + kLock);
    // kUnlock, a set header with code 0x34 and no text, then kLock: it is logged as a SetValue
    // with empty text and counted as a restart.
    q.feed(Bytes{0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x34, 0x1D, 0x67, 0x6C, 0x63,
                 0x6B, 0x00});
    EXPECT_EQ(q.state().switches[0], 21);
    EXPECT_EQ(q.state().restarts, 1);
    ASSERT_EQ(q.log().size(), 6u);
    EXPECT_EQ(q.log()[4].kind, Kind::SetValue);
    EXPECT_EQ(q.log()[4].code, 0x34);
    EXPECT_EQ(q.log()[4].text, "");
    EXPECT_EQ(q.log()[5].kind, Kind::Lock);
    EXPECT_FALSE(q.state().unlocked);
}

TEST(PrinterCommands, LogsStrayBytesAndUnknownCodesWithoutAnswering) {
    PrinterCommands p = shopCommands();
    // Only the 0x27 read is answered. "AB" becomes one Unknown entry, 0x1D 0x78 another, and the
    // unknown read and ID codes are logged as NoSuchValue without an answer.
    const Bytes got = p.feed(ascii("AB") + readValue(0x27) + Bytes{0x1D, 0x78} + readValue(0x2F) +
                             printerId(0x42) + Bytes{0x00, 0xFF});
    EXPECT_EQ(got, answer("5"));
    ASSERT_EQ(p.log().size(), 6u);
    EXPECT_EQ(p.log()[0].kind, Kind::Unknown);
    EXPECT_EQ(p.log()[0].bytes, ascii("AB"));
    EXPECT_EQ(p.log()[2].bytes, (Bytes{0x1D, 0x78}));
    EXPECT_EQ(p.log()[3].outcome, Outcome::NoSuchValue);  // the link query is not ours
    EXPECT_EQ(p.log()[4].kind, Kind::PrinterId);
    EXPECT_EQ(describe(p.log()[4]), "printer ID 0x42 no such value");
    EXPECT_EQ(p.log()[5].bytes, (Bytes{0xFF}));  // the zero byte before it is padding
}

// The read's bytes arrive as 1, 2 and 1: nothing is logged until the fourth byte, and then the
// character set, 15, is answered.
TEST(PrinterCommands, KeepsAnUnfinishedCommandForTheNextBytes) {
    PrinterCommands p = shopCommands();
    EXPECT_TRUE(p.feed(Bytes{0x1D}).empty());
    EXPECT_TRUE(p.feed(Bytes{0x67, 0x34}).empty());
    EXPECT_TRUE(p.log().empty());
    EXPECT_EQ(p.feed(Bytes{0x22}), answer("15"));
    // A set whose value text has not ended is not applied yet.
    p.feed(kUnlock + Bytes{0x1D, 0x67, 0x38, 0x21, '3'});
    EXPECT_EQ(p.state().codePage, 17);
    p.feed(Bytes{'6', 0x00});
    // The value text runs up to its 0 byte, so "3" and "6" across two feeds apply as 36.
    EXPECT_EQ(p.state().codePage, 36);
}

// Silenced codes send nothing but are still logged. A replaced answer is sent as the raw text
// "_300", with no 0 byte added, and code 0x29 is answered as usual.
TEST(PrinterCommands, FaultsSilenceOrReplaceAnswers) {
    devsim::PrinterFaults faults;
    faults.silentValueCodes = {0x27};
    faults.silentIdCodes = {0x43};
    faults.valueAnswers = {{0x28, "_300"}};
    PrinterCommands p({shopPrinter(), faults});
    const Bytes got = p.feed(readValue(0x27) + readValue(0x28) + readValue(0x29) + printerId(0x43) +
                             printerId(0x41));
    EXPECT_EQ(got, ascii("_300") + answer("240") + answer("V2.13"));
    EXPECT_EQ(outcomes(p),
              (std::vector<Outcome>{Outcome::Silenced, Outcome::Answered, Outcome::Answered,
                                    Outcome::Silenced, Outcome::Answered}));
}

}  // namespace

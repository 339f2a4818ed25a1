// The web image converter: the produced file read back independently, by
// following the entries' own addresses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/test_worker_context.h"
#include "tests/webimage/tftp_lab_fixture.h"
#include "webimage/web_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fills the block with 200, 199, 198 and so on, so a block copied to the wrong offset or cut short
// fails the comparison against image bytes 3 to 125.
WebHeaderBlock testBlock() {
    WebHeaderBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(200 - i);
    return block;
}

struct ReadEntry {
    std::uint32_t address;
    std::uint32_t next;
    std::string name;
    std::string header;  // the header lines
    Bytes content;
};

// Reads a big-endian 16-bit value: bytes 0x03 0x0A give 778. at() throws std::out_of_range for an
// address beyond the file instead of reading past it.
std::uint32_t be16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at) << 8 | b.at(at + 1));
}

// Walks the entries by their next addresses; every address is checked against
// the layout rules on the way.
std::vector<ReadEntry> readImage(const Bytes& image) {
    std::vector<ReadEntry> entries;
    EXPECT_GE(image.size(), 128u);
    // A file shorter than the 128-byte header has no entries to walk, so the expectation above
    // records the failure and an empty list comes back.
    if (image.size() < 128) return entries;
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 3), (Bytes{0x55, 0xAA, 0xF2}));
    EXPECT_EQ(Bytes(image.begin() + 126, image.begin() + 128), (Bytes{0xAA, 0x55}));
    const auto WebBase = 768u;
    // Entry addresses count from 768 at file offset 128, so the offset is the address minus 640.
    // For example, address 778 is offset 138.
    auto offset = [](std::uint32_t address) { return address - 768 + 128; };
    std::uint32_t address = WebBase;
    while (offset(address) < image.size()) {
        const std::size_t at = offset(address);
        // Each entry starts with five big-endian values in ten bytes: the next address, the name
        // address, the header-line address, the content address and the length of the header lines
        // plus the content.
        ReadEntry e{address, be16(image, at), {}, {}, {}};
        const std::uint32_t nameAddress = be16(image, at + 2);
        const std::uint32_t response = be16(image, at + 4);
        const std::uint32_t content = be16(image, at + 6);
        const std::uint32_t responseLength = be16(image, at + 8);
        // The name follows the ten bytes directly and ends at a zero byte. The header lines start
        // right after that zero, and the content follows them.
        EXPECT_EQ(nameAddress, address + 10);
        for (std::size_t i = offset(nameAddress); image.at(i) != 0; ++i)
            e.name.push_back(static_cast<char>(image[i]));
        EXPECT_EQ(response, nameAddress + e.name.size() + 1);
        e.header.assign(image.begin() + offset(response), image.begin() + offset(content));
        const std::uint32_t end = response + responseLength;
        e.content.assign(image.begin() + offset(content), image.begin() + offset(end));
        const std::uint32_t following = end;
        // The stored next address is where this entry ends, unless that passes 64640. One entry in
        // a 64000-byte image ends at address 64640 and stores it; in a 64001-byte image it ends at
        // 64641 and stores 0.
        EXPECT_EQ(e.next, following > 64640 ? 0u : following) << e.name;
        entries.push_back(e);
        // The walk follows the computed end, not the stored next, so an entry whose next was
        // written as 0 still leads to the final size check.
        address = following;
    }
    EXPECT_EQ(offset(address), image.size()) << "bytes after the last entry";
    return entries;
}

// With kHtml these lines take 62 bytes plus the digits of the length, for example 65 for a
// 100-byte file.
std::string headerFor(std::size_t length, const std::string& typeLine) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + typeLine +
           "\r\n";
}
// Header lines are compared byte for byte, so each type line, capitals included, must match what
// the converter writes.
const std::string kHtml = "Content-type: text/html\r\n";
const std::string kOctet = "Content-Type: application/octet-stream\r\n";

class Converter : public ::testing::Test {
  protected:
    // Records the bytes for later comparison and writes them into the current source directory.
    // The seed grows with the number of recorded names, so different files get different contents.
    void file(const std::string& name, std::size_t size) {
        files[name] = testBytes(size, static_cast<unsigned>(files.size() + 1));
        writeFileBytes(srcDir / name, files[name]);
    }
    // Keeps the entry list and the output bytes even when the result is a failure, so cases can
    // inspect what was written before the stop.
    int convert() {
        WebImageConverter converter(srcDir, output(), testBlock());
        const int r = resultNumber(converter.run(tc.ctx));
        converted = converter.entries();
        image = readFileBytes(output());
        return r;
    }
    fs::path output() const { return out.path() / "site.anf"; }

    TempDir src, out;
    // Declared after src, so src is already constructed when its path is copied here.
    // ResultsAndTheIndexRule points it at a fresh directory for each case.
    fs::path srcDir = src.path();
    TestWorkerContext tc;
    std::map<std::string, Bytes> files;
    std::vector<WebEntryInfo> converted;
    Bytes image;
};

TEST_F(Converter, IndexOfHundredBytesExactly) {
    file("index.html", 100);
    ASSERT_EQ(convert(), 0);
    // 128 + 10 + name "/index.html" and its zero + header lines + content.
    const std::string header = headerFor(100, kHtml);
    // The header lines take 65 bytes, so the image is 128 + 10 + 12 + 65 + 100 = 315 bytes.
    ASSERT_EQ(image.size(), 128 + 10 + 12 + header.size() + 100);
    const auto block = testBlock();
    EXPECT_EQ(Bytes(image.begin() + 3, image.begin() + 126), Bytes(block.begin(), block.end()));
    const Bytes entry(image.begin() + 128, image.begin() + 138);
    const std::uint32_t next = 768 + 10 + 12 + static_cast<std::uint32_t>(header.size()) + 100;
    const std::uint32_t content = 778 + 12 + static_cast<std::uint32_t>(header.size());
    // The name address 778 is 0x030A and the header-line address 790 is 0x0316. Next is 955 and
    // the content starts at 855. The length byte is 165, the header lines plus the content, with a
    // zero high byte.
    EXPECT_EQ(entry, (Bytes{static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next),
                            0x03, 0x0A, 0x03, 0x16, static_cast<std::uint8_t>(content >> 8),
                            static_cast<std::uint8_t>(content), 0,
                            static_cast<std::uint8_t>(header.size() + 100)}));
    const auto entries = readImage(image);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "/index.html");
    EXPECT_EQ(entries[0].header, header);
    EXPECT_EQ(entries[0].content, files["index.html"]);
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0].contentType, "text/html");
    EXPECT_EQ(converted[0].address, 768u);
    // The entry list reports the content length alone, without the header lines counted in the
    // image's length field.
    EXPECT_EQ(converted[0].length, 100u);
}

// One directory, every kind of entry: names, header lines, order.
TEST_F(Converter, ContentTypesByTheTextAfterTheFirstDot) {
    // The type comes from everything after the first dot: a.b.htm sees "b.htm" and logo.GIF keeps
    // its capitals, so both get the octet type. readme.plain gets no header lines at all.
    const std::map<std::string, std::string> types{
        {"index.html", kHtml},
        {"page.htm", kHtml},
        {"a.gif", "Content-type: image/gif\r\n"},
        {"b.png", "Content-type: image/png\r\n"},
        {"c.jpg", "Content-type: image/jpeg\r\n"},
        {"logo.GIF", kOctet},
        {"a.b.htm", kOctet},
        {"style.css", kOctet},
        {"noext", kOctet},
        {"readme.plain", ""},
        {"thirteen1.htm", kHtml},  // 13 characters, the longest name
    };
    std::size_t size = 1;
    // Sizes 37, 74, 111 and so on give each file its own length in the header lines.
    for (const auto& [name, line] : types) file(name, size++ * 37);
    // Neither the subdirectory's file nor the existing .anf file may become an entry, and the
    // count check below catches either.
    fs::create_directory(src.path() / "images");
    writeFileBytes(src.path() / "images" / "inner.gif", testBytes(50));
    writeFileBytes(src.path() / "old.anf", testBytes(200));
    ASSERT_EQ(convert(), 0);

    const auto entries = readImage(image);
    ASSERT_EQ(entries.size(), types.size());
    auto it = types.begin();
    for (const ReadEntry& e : entries) {
        // In name order, as the map holds them.
        ASSERT_EQ(e.name, "/" + it->first);
        const Bytes& content = files[it->first];
        EXPECT_EQ(e.header, it->second.empty() ? "" : headerFor(content.size(), it->second))
            << e.name;
        EXPECT_EQ(e.content, content) << e.name;
        ++it;
    }
}

struct ResultCase {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> files;
    int result;
    std::size_t entries;  // converted before the stop
};

TEST_F(Converter, ResultsAndTheIndexRule) {
    // A 14-character name or an empty file stops the conversion. After index.html in name order,
    // the index entry is already written; before it, nothing is. INDEX.HTM is converted but does
    // not count as the index.
    const ResultCase cases[] = {
        {"only INDEX.HTM", {{"INDEX.HTM", 50}}, -7, 1},
        {"no files", {}, -7, 0},
        {"14 characters after the index", {{"index.html", 10}, {"zzzzzzzzzz.htm", 5}}, -5, 1},
        {"14 characters before the index", {{"aaaaaaaaaa.htm", 5}, {"index.html", 10}}, -7, 0},
        {"empty file after the index", {{"index.html", 10}, {"x.gif", 0}}, -4, 1},
        {"empty file before the index", {{"a.gif", 0}, {"index.html", 10}}, -7, 0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory and a cleared `files`, so no file from an earlier case
        // is converted again.
        TempDir dir;
        srcDir = dir.path();
        files.clear();
        for (const auto& [name, size] : c.files) file(name, size);
        EXPECT_EQ(convert(), c.result);
        EXPECT_EQ(readImage(image).size(), c.entries);
    }
}

// The image may take 64640 bytes; the next address of an entry ending above
// that is written as 0.
TEST_F(Converter, SizeLimit) {
    struct Case {
        std::size_t imageSize;
        int result;
    };
    // 64640 bytes is the largest size with result 0. At 64641 the result changes, yet the file is
    // still written whole and reads back.
    for (const Case& c : {Case{64000, 0}, Case{64001, 0}, Case{64640, 0}, Case{64641, -6}}) {
        SCOPED_TRACE(c.imageSize);
        // 128 + 10 + 12 + header lines (62 + five digits) + content.
        const std::size_t content = c.imageSize - 128 - 10 - 12 - 62 - 5;
        file("index.html", content);
        ASSERT_EQ(convert(), c.result);
        EXPECT_EQ(image.size(), c.imageSize);
        const auto entries = readImage(image);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].content, files["index.html"]);
    }
}

TEST_F(Converter, OutputInsideTheSourceIsSkippedAndRecreated) {
    file("index.html", 10);
    // The output goes into the directory being converted. The second run must neither take the
    // first site.anf in as an entry nor change the bytes.
    const fs::path inside = src.path() / "site.anf";
    WebImageConverter converter(src.path(), inside, testBlock());
    ASSERT_EQ(converter.run(tc.ctx), ConvertResult::Ok);
    const Bytes first = readFileBytes(inside);
    ASSERT_EQ(converter.run(tc.ctx), ConvertResult::Ok);
    EXPECT_EQ(readFileBytes(inside), first);
    EXPECT_EQ(readImage(first).size(), 1u);
}

TEST_F(Converter, FailuresOfTheOutputAndTheStop) {
    file("index.html", 10);
    // The output's parent directory does not exist, so creating the file fails.
    WebImageConverter noDir(src.path(), src.path() / "missing" / "site.anf", testBlock());
    EXPECT_EQ(noDir.run(tc.ctx), ConvertResult::CreateFailed);
    // The stop stays requested for the rest of the test.
    tc.stop.request_stop();
    WebImageConverter stopped(src.path(), output(), testBlock());
    EXPECT_EQ(stopped.run(tc.ctx), ConvertResult::Stopped);
    // The stopped run leaves only the 128-byte header in the output.
    EXPECT_EQ(readFileBytes(output()).size(), 128u);
}

}  // namespace

/*
 * Turns a directory into a web image file: a 128-byte header, then one entry per file. An entry is
 * 10 header bytes, the NUL-terminated "/name", the prebuilt HTTP header lines and the file bytes.
 * run resets the layout state, writes the header and lets convertAll feed each file to
 * convertFile. convertFile keeps address_ (the web-memory address of the next entry) and size_
 * (bytes written so far) and records each entry in entries_.
 */
#include "webimage/web_image.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace {

// Matched against the whole text after the first dot, case included.
struct ContentType {
    std::string_view extension;  // the text after the first dot
    std::string_view line;
};

// The module's HTTP server sends these lines as they are; the spellings differ
// in case and stay so.
constexpr ContentType kContentTypes[] = {
    {"htm", "Content-type: text/html\r\n"},  {"html", "Content-type: text/html\r\n"},
    {"gif", "Content-type: image/gif\r\n"},  {"png", "Content-type: image/png\r\n"},
    {"jpg", "Content-type: image/jpeg\r\n"}, {"plain", ""},
};
// The fallback for names with no dot or an unknown extension.
constexpr std::string_view kOctetStreamLine = "Content-Type: application/octet-stream\r\n";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes only the low 16 bits, high byte first: 1856 becomes 07 40.
void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// A short fwrite counts as failure; no retry is made.
bool writeAll(std::FILE* out, const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, out) == size;
}

}  // namespace

// The signature fills bytes 0..2 and the block follows it. The trailer fills bytes 126..127, and
// any bytes between stay zero.
std::array<std::uint8_t, kWebImageHeaderSize> webImageHeader(const WebHeaderBlock& block) {
    std::array<std::uint8_t, kWebImageHeaderSize> header{};
    std::copy(kWebImageSignature.begin(), kWebImageSignature.end(), header.begin());
    std::copy(block.begin(), block.end(), header.begin() + kWebImageSignature.size());
    std::copy(kWebImageTrailer.begin(), kWebImageTrailer.end(),
              header.end() - kWebImageTrailer.size());
    return header;
}

std::string_view webContentTypeLine(std::string_view fileName) {
    // The first dot decides: "a.b.html" gives "b.html", which matches nothing and falls back to
    // octet-stream.
    const std::size_t dot = fileName.find('.');
    if (dot == std::string_view::npos) return kOctetStreamLine;
    const std::string_view extension = fileName.substr(dot + 1);
    for (const ContentType& t : kContentTypes)
        if (t.extension == extension) return t.line;
    return kOctetStreamLine;
}

std::string webResponseHeader(std::string_view fileName, std::size_t contentLength) {
    const std::string_view typeLine = webContentTypeLine(fileName);
    // ".plain" files carry no status line or header lines at all.
    if (typeLine.empty()) return {};
    // The final "\r\n" is the blank line that ends the HTTP header.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" +
           std::string(typeLine) + "\r\n";
}

WebImageConverter::WebImageConverter(std::filesystem::path sourceDir, std::filesystem::path output,
                                     const WebHeaderBlock& headerBlock)
    : sourceDir_(std::move(sourceDir)), output_(std::move(output)), headerBlock_(headerBlock) {}

ConvertResult WebImageConverter::run(WorkerContext& ctx) {
    // Reset so that a second run lays out the image from the base address again.
    entries_.clear();
    address_ = kWebBase;
    size_ = kWebImageHeaderSize;
    indexSeen_ = false;

    std::error_code ec;
    // A failed removal is ignored here; the fopen below reports any real problem.
    std::filesystem::remove(output_, ec);
    File out(std::fopen(output_.c_str(), "wb"));
    if (!out) return ConvertResult::CreateFailed;
    const auto header = webImageHeader(headerBlock_);
    if (!writeAll(out.get(), header.data(), header.size())) return ConvertResult::WriteFailed;

    ConvertResult result = convertAll(ctx, out.get());
    // A flush error at close only replaces Ok, so an earlier failure keeps its own code.
    if (std::fclose(out.release()) != 0 && result == ConvertResult::Ok)
        result = ConvertResult::WriteFailed;
    // The modules cannot serve an image without its start page, whatever else
    // went wrong; a cancelled run stays cancelled.
    if (!indexSeen_ && result != ConvertResult::Stopped) return ConvertResult::NoIndex;
    return result;
}

ConvertResult WebImageConverter::convertAll(WorkerContext& ctx, std::FILE* out) {
    // Listed by name, so the same directory always gives the same image.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A listing error ends the loop with the files collected so far.
    for (std::filesystem::directory_iterator it(sourceDir_, ec), end; !ec && it != end;
         it.increment(ec)) {
        files.push_back(it->path());
    }
    // Byte-wise string order, so "Z.gif" sorts before "a.gif".
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });

    for (const auto& file : files) {
        // Checked between files, so a stop lets the current file finish first.
        if (ctx.stopRequested()) return ConvertResult::Stopped;
        if (std::filesystem::is_directory(file, ec)) continue;
        const std::string name = file.filename().string();
        // Earlier images, and the output itself when it lies in the directory.
        if (name.size() >= kWebImageExtension.size() &&
            name.compare(name.size() - kWebImageExtension.size(), kWebImageExtension.size(),
                         kWebImageExtension) == 0)
            continue;
        // One step of 50 per converted file; skipped entries add none.
        ctx.progress.stepBy(50);
        const ConvertResult r = convertFile(file, out);
        if (r != ConvertResult::Ok) return r;
    }
    return ConvertResult::Ok;
}

ConvertResult WebImageConverter::convertFile(const std::filesystem::path& file, std::FILE* out) {
    // The name follows the entry's 10 header bytes.
    const std::uint32_t nameAddress = address_ + kWebEntryHeaderSize;
    const std::string fileName = file.filename().string();
    const std::string name = "/" + fileName;
    // kWebNameMax includes the slash, so file names may have at most 13 characters.
    if (name.size() > kWebNameMax) return ConvertResult::NameTooLong;
    // Counted as seen once the name matches, before the file is read.
    if (name == kWebIndexName) indexSeen_ = true;

    File in(std::fopen(file.c_str(), "rb"));
    if (!in) return ConvertResult::ConvertFailed;
    std::error_code ec;
    const auto length = std::filesystem::file_size(file, ec);
    // Empty files are refused along with unreadable ones.
    if (ec || length == 0) return ConvertResult::ConvertFailed;

    std::string body = name;
    body.push_back('\0');
    const std::size_t responseOffset = body.size();
    body += webResponseHeader(fileName, length);
    const std::size_t contentOffset = body.size();
    // One buffer holds name, response header and content, so the offsets below are relative to
    // nameAddress.
    body.resize(contentOffset + length);
    if (std::fread(body.data() + contentOffset, 1, length, in.get()) != length)
        return ConvertResult::ConvertFailed;

    // For index.html of 1000 bytes at 768: the name takes 12 bytes and the header 66, so the body
    // is 1078 bytes. nameAddress is 778, and next is 1856.
    const std::uint32_t next = nameAddress + static_cast<std::uint32_t>(body.size());
    std::uint8_t header[kWebEntryHeaderSize];
    // An address past the web memory's end is written as 0 rather than cut to 16 bits.
    putBigEndian(header + 0, next > kWebImageMax ? 0 : next);
    putBigEndian(header + 2, nameAddress);
    putBigEndian(header + 4, nameAddress + static_cast<std::uint32_t>(responseOffset));
    putBigEndian(header + 6, nameAddress + static_cast<std::uint32_t>(contentOffset));
    // The length covers the response header and the content, not the name: 1066 in the example
    // above.
    putBigEndian(header + 8, static_cast<std::uint32_t>(body.size() - responseOffset));
    if (!writeAll(out, header, sizeof header) || !writeAll(out, body.data(), body.size()))
        return ConvertResult::WriteFailed;

    std::string_view type = webContentTypeLine(fileName);
    if (!type.empty()) {
        // Removing up to ": " and the trailing "\r\n" turns "Content-type: text/html\r\n" into
        // "text/html".
        type.remove_prefix(type.find(':') + 2);
        type.remove_suffix(2);
    }
    entries_.push_back({name, address_, std::string(type), static_cast<std::size_t>(length)});
    address_ = next;
    size_ += kWebEntryHeaderSize + body.size();
    // Checked after writing, so the entry that passes the limit is already in the output.
    if (size_ > kWebImageMax) return ConvertResult::TooLarge;
    return ConvertResult::Ok;
}

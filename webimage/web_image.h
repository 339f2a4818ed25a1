#pragma once
// The web image a LAN module serves its pages from: a 128-byte header, then
// one entry per page or picture with its HTTP response already built, linked
// by 16-bit addresses of the module's web memory. The converter turns a
// directory into such a file.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/site_settings.h"
#include "shell/worker_context.h"

inline constexpr std::size_t kWebImageHeaderSize = 128;
inline constexpr std::array<std::uint8_t, 3> kWebImageSignature{0x55, 0xAA, 0xF2};
inline constexpr std::array<std::uint8_t, 2> kWebImageTrailer{0xAA, 0x55};
// Where the first entry sits in the module's web memory.
inline constexpr std::uint32_t kWebBase = 768;
// Neither the image nor any address may pass the end of the web memory.
inline constexpr std::uint32_t kWebImageMax = 64640;
inline constexpr std::size_t kWebEntryHeaderSize = 10;
// "/" and the file name.
inline constexpr std::size_t kWebNameMax = 14;
inline constexpr std::string_view kWebIndexName = "/index.html";
inline constexpr std::string_view kWebImageExtension = ".anf";

using WebHeaderBlock = std::array<std::uint8_t, kWebHeaderBlockSize>;

// The 128 header bytes of every image.
std::array<std::uint8_t, kWebImageHeaderSize> webImageHeader(const WebHeaderBlock& block);

// The content-type line chosen by the text after the first dot of the file
// name, compared exactly; empty for ".plain", which is stored without any
// header lines.
std::string_view webContentTypeLine(std::string_view fileName);

// The HTTP header lines stored in front of a file's bytes (empty for ".plain").
std::string webResponseHeader(std::string_view fileName, std::size_t contentLength);

// One converted file, as the converter laid it out.
struct WebEntryInfo {
    std::string name;         // "/index.html"
    std::uint32_t address;    // of the entry's 10 header bytes
    std::string contentType;  // "text/html"; empty: stored without header lines
    std::size_t length;       // of the file's content
};

enum class ConvertResult {
    Ok = 0,
    CreateFailed = -1,
    Stopped = -2,
    WriteFailed = -3,
    ConvertFailed = -4,  // a file that does not open, is empty or reads short
    NameTooLong = -5,
    TooLarge = -6,
    NoIndex = -7,  // also stands for any failure while no "index.html" was converted
};

constexpr int resultNumber(ConvertResult r) {
    return static_cast<int>(r);
}

constexpr std::string_view resultMessage(ConvertResult r) {
    switch (r) {
        case ConvertResult::CreateFailed:
            return "create file failed";
        case ConvertResult::WriteFailed:
            return "write file failed";
        case ConvertResult::ConvertFailed:
            return "convert file failed";
        case ConvertResult::NameTooLong:
            return "convert file name should be 13 at most";
        case ConvertResult::TooLarge:
            return "output file size is limited, 64640 bytes at most";
        case ConvertResult::NoIndex:
            return "index.html not found";
        case ConvertResult::Ok:
        case ConvertResult::Stopped:
            break;
    }
    return {};
}

inline constexpr std::string_view kConvertText = "Convert...";
inline constexpr std::string_view kConvertDone = "Convert finished";

// Converts every file of a directory (not its sub-directories, not ".anf"
// files) into one web image. The output is recreated on every run and stays,
// incomplete, after a failure.
class WebImageConverter {
  public:
    WebImageConverter(std::filesystem::path sourceDir, std::filesystem::path output,
                      const WebHeaderBlock& headerBlock);

    // The worker body.
    ConvertResult run(WorkerContext& ctx);

    // The entries written, in image order.
    const std::vector<WebEntryInfo>& entries() const { return entries_; }

  private:
    ConvertResult convertAll(WorkerContext& ctx, std::FILE* out);
    ConvertResult convertFile(const std::filesystem::path& file, std::FILE* out);

    std::filesystem::path sourceDir_;
    std::filesystem::path output_;
    WebHeaderBlock headerBlock_;
    std::vector<WebEntryInfo> entries_;
    std::uint32_t address_ = kWebBase;
    std::size_t size_ = kWebImageHeaderSize;
    bool indexSeen_ = false;
};

// The ad-hoc connection's documents as the dialog and mgrctl read them from
// the user's configuration directory: any bytes in one of the two files (the
// first input byte picks which; the other is the default). Whatever a
// document holds, reading never fails other than by its status, and what was
// read is written back and read again unchanged.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "wifi/adhoc_documents.h"

namespace {

namespace fs = std::filesystem;

void require(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "requirement at line %u failed\n", line);
    std::abort();
}

// What a document carries of a text: line ends come back as line feeds (CR
// LF and a lone CR alike), a text of white space alone as no text, and a text
// ends at its first NUL.
std::string carried(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    if (out.find_first_not_of(" \t\n") == std::string::npos) return {};
    return out;
}

const fs::path& workDir() {
    static const fs::path dir = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("fuzz_adhoc_documents_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fs::path& dir = workDir();
    const bool intoIni = data[0] & 1;
    const fs::path mine = dir / (intoIni ? kAdhocIniDocument : kAdhocProfileDocument);
    const fs::path other = dir / (intoIni ? kAdhocProfileDocument : kAdhocIniDocument);
    std::error_code ec;
    fs::remove(other, ec);
    std::ofstream(mine, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

    const AdhocDocuments read = loadAdhocDocuments(dir);
    require(read.status != AdhocDocumentsStatus::Missing);
    if (read.status != AdhocDocumentsStatus::Ok) {
        require(!adhocDocumentsMessage(read.status).empty());
        return 0;
    }
    require(saveAdhocProfile(dir, read.profile));
    require(saveAdhocIni(dir, read.ini));
    const AdhocDocuments again = loadAdhocDocuments(dir);
    require(again.status == AdhocDocumentsStatus::Ok);
    require(carried(again.profile.name) == carried(read.profile.name));
    require(carried(again.profile.ssidName) == carried(read.profile.ssidName));
    require(carried(again.profile.ssidHex) == carried(read.profile.ssidHex));
    require(carried(again.ini.ssidIp) == carried(read.ini.ssidIp));
    require(carried(again.ini.dhcp) == carried(read.ini.dhcp));
    require(carried(again.ini.netDns2) == carried(read.ini.netDns2));
    require(carried(again.ini.previousConnection) == carried(read.ini.previousConnection));
    // The host address follows from the printer's address alone.
    const std::string host = adhocHostAddress(again.ini.ssidIp);
    require(host.empty() || host.ends_with(".33"));
    return 0;
}

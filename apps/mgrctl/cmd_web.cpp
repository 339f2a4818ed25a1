// mgrctl web convert and upload: the web page's checks, then the converter or
// the upload worker run inline with its progress on stderr.
#include "cmd_web.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "console.h"
#include "console_run.h"
#include "lan/login_code.h"
#include "module_login.h"
#include "net/host_ip.h"
#include "net/net_routes.h"
#include "shell/site_settings.h"
#include "webimage/tftp_client.h"
#include "webimage/web_image.h"
#include "webimage/web_uploader.h"

namespace {

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
}

// The worker's progress on stderr: a terminal gets the bar line of every
// mgrctl command; a pipe or a log file gets each new text on a line of its
// own, the packet number only when it passes a tenth of the image, so an
// image of 126 packets leaves a dozen lines.
class UploadProgress : public ProgressSink {
  public:
    explicit UploadProgress(int packets)
        : tty_(isatty(STDERR_FILENO) == 1), packets_(std::max(packets, 1)) {}

    void message(const std::string& text) override {
        bar_.message(text);
        if (!tty_ && text != text_) printLine(text);
        text_ = text;
    }
    void step() override { bar_.step(); }
    void stepBy(int delta) override { bar_.stepBy(delta); }
    void position(int pos) override { bar_.position(pos); }
    void close() override { bar_.close(); }

  private:
    void printLine(const std::string& text) {
        int packet = 0;
        if (std::sscanf(text.c_str(), kSendPacketFormat, &packet) == 1) {
            const int tenth = std::min(packet, packets_) * 10 / packets_;
            if (tenth == lastTenth_ && packet < packets_) return;
            lastTenth_ = tenth;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }

    bool tty_;
    int packets_;
    ConsoleProgress bar_;  // draws only on a terminal
    std::string text_;
    int lastTenth_ = -1;
};

int packetCount(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    return static_cast<int>((size + kTftpBlockSize - 1) / kTftpBlockSize);
}

void printEntries(const std::vector<WebEntryInfo>& entries) {
    for (const WebEntryInfo& e : entries) {
        const std::string type = e.contentType.empty() ? "-" : e.contentType;
        std::printf("%5u  %-15s %-26s %zu\n", static_cast<unsigned>(e.address), e.name.c_str(),
                    type.c_str(), e.length);
    }
}

}  // namespace

int runWebConvert(const WebConvertOptions& o) {
    // The page's checks, in its order; nothing is written before they pass.
    std::error_code ec;
    if (o.sourceDir.empty() || !std::filesystem::is_directory(o.sourceDir, ec)) {
        std::cerr << "invalid source directory\n";
        return kExitUsage;
    }
    if (!endsWith(o.output, kWebImageExtension)) {
        std::cerr << "invalid output file\n";
        return kExitUsage;
    }
    for (const auto& w : siteSettingsWarnings()) std::cerr << w << "\n";

    WebImageConverter converter(o.sourceDir, o.output, siteSettings().webHeaderBlock);
    ConvertResult result;
    {
        ConsoleRun run;
        run.context().progress.message(std::string(kConvertText));
        result = converter.run(run.context());
    }
    const std::string message(result == ConvertResult::Ok ? kConvertDone : resultMessage(result));
    if (o.json) {
        nlohmann::json entries = nlohmann::json::array();
        for (const WebEntryInfo& e : converter.entries())
            entries.push_back({{"name", e.name},
                               {"address", e.address},
                               {"content_type", e.contentType},
                               {"length", e.length}});
        const nlohmann::json out{
            {"result", resultNumber(result)}, {"message", message}, {"entries", entries}};
        std::cout << out.dump(2) << "\n";
    } else {
        printEntries(converter.entries());
    }
    switch (result) {
        case ConvertResult::Ok:
            std::cerr << message << "\n";
            return 0;
        case ConvertResult::Stopped:
            return kExitCancelled;
        default:
            std::cerr << message << "\n";
            return kExitFailed;
    }
}

int runWebUpload(const WebUploadOptions& o) {
    // The page's checks on the image; nothing reaches the module before they pass.
    const ImageFileCheck check = checkImageFile(o.file);
    if (check != ImageFileCheck::Ok) {
        std::cerr << checkMessage(check) << "\n";
        return kExitUsage;
    }
    DeviceJob job{{}, o.ip, o.mac, {}, o.file};
    bool askedPassword = false;
    if (o.passwordStdin) {
        if (!readPasswordFromStdin(job.password, lanPasswordRules())) return kExitUsage;
        askedPassword = true;
    }
    XteaKey key;
    if (!takeLoginKey(o.loginKey, key)) return kExitUsage;
    HostAddressTable hostIp;
    if (!takeHostAddresses(hostIp)) return kExitFailed;
    // The LAN manager's walk: a refused host route is only traced.
    NetRoutes routes{{false, printMemo, {}}};
    const int packets = packetCount(o.file);

    for (;;) {
        UploadResult result;
        {
            ConsoleRun run;
            UploadProgress progress(packets);
            const WorkerContext& console = run.context();
            WorkerContext ctx{console.stop,  progress,      console.memo,
                              console.boxes, console.onGui, console.beep};
            progress.message(std::string(kUploadingText));
            WebUploader uploader(hostIp, routes, job, key, WebUploadTiming{}.scaled(o.timeScale));
            result = uploader.run(ctx);
        }
        switch (result) {
            case UploadResult::Ok:
                std::cerr << kUploadDone << "\n";
                return 0;
            case UploadResult::UserCanceled:
                std::cerr << resultMessage(result) << "\n";
                return kExitCancelled;
            case UploadResult::LoginRefused:
                // A protected module: ask on the terminal and try once more.
                // The refusal came before "$SYCN", so the module took nothing.
                if (const auto typed =
                        askPasswordOnce(askedPassword, lanPasswordRules(), "Password: ")) {
                    job.password = *typed;
                    continue;
                }
                break;
            default:
                break;
        }
        // The address walk prints its own lines; -1 has no message of its own.
        if (const auto m = resultMessage(result); !m.empty()) std::cerr << m << "\n";
        return kExitFailed;
    }
}

#pragma once
// Uploads a web image to a LAN module: log in over the command channel, tell
// the module to take an image ("$SYCN"), close, give it a second, then write
// the file over TFTP to port 69 of its address.

#include <chrono>
#include <string>
#include <string_view>

#include "lan/command_channel.h"
#include "webimage/tftp_client.h"

struct WebUploadTiming {
    LanTiming lan;
    // Between closing the command connection and the write request: the
    // module switches its TFTP server on after the connection is gone.
    std::chrono::milliseconds afterClose{1000};
    TftpTiming tftp;

    WebUploadTiming scaled(double factor) const;
};

enum class UploadResult {
    Ok = 0,
    NoAddress = -1,
    UserCanceled = -2,  // also a stop during the transfer
    NotReached = -3,
    OpenFailed = -4,
    LoginRefused = -5,
    NoLoginAnswer = -6,
    RequestFailed = -7,
    PutFailed = -8,
};

constexpr int resultNumber(UploadResult r) {
    return static_cast<int>(r);
}

constexpr std::string_view resultMessage(UploadResult r) {
    switch (r) {
        case UploadResult::UserCanceled:
            return "user canceled";
        case UploadResult::NotReached:
            return "connect to device failed 3";
        case UploadResult::OpenFailed:
            return "open file failed";
        case UploadResult::LoginRefused:
            return "login to device failed";
        case UploadResult::NoLoginAnswer:
            return "send command failed";
        case UploadResult::RequestFailed:
            return "send request failed";
        case UploadResult::PutFailed:
            return "tftp put failed";
        case UploadResult::Ok:
        case UploadResult::NoAddress:
            break;
    }
    return {};
}

// The checks of a chosen image before the upload is offered.
enum class ImageFileCheck { Ok, Blank, Missing, OpenFailed, ReadFailed, NotRecognised };

ImageFileCheck checkImageFile(const std::string& path);

constexpr std::string_view checkMessage(ImageFileCheck c) {
    switch (c) {
        case ImageFileCheck::Blank:
            return "file can't be blank";
        case ImageFileCheck::Missing:
            return "file isn't exists";
        case ImageFileCheck::OpenFailed:
            return "open file failed";
        case ImageFileCheck::ReadFailed:
            return "read file failed";
        case ImageFileCheck::NotRecognised:
            return "file can't be recognised";
        case ImageFileCheck::Ok:
            break;
    }
    return {};
}

inline constexpr std::string_view kUploadConfirm = "Are you sure to upload this file?";
inline constexpr std::string_view kUploadingText = "Uploading...";
inline constexpr std::string_view kUploadDone = "Upload finished";
inline constexpr std::string_view kTakeImageCommand = "$SYCN\r\n";

class WebUploader {
  public:
    // job.filePath names the image; tftpPort is the module's TFTP port.
    WebUploader(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                const XteaKey& key, WebUploadTiming timing = {},
                std::uint16_t tftpPort = kTftpPort);

    // The worker body.
    UploadResult run(WorkerContext& ctx);

  private:
    int connectAndAnnounce(WorkerContext& ctx, int& interfaceIndex);
    int transfer(WorkerContext& ctx, int interfaceIndex, int fd);

    const HostAddressTable& hostIp_;
    NetRoutes& routes_;
    DeviceJob job_;
    XteaKey key_;
    WebUploadTiming timing_;
    std::uint16_t tftpPort_;
};

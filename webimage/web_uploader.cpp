/*
 * Checks a chosen image file and uploads it to a module. run opens the file, then
 * connectAndAnnounce logs in over a command channel and sends the take-image command. When it
 * returns, the channel is destroyed, before transfer begins. transfer waits, restores an ARP entry
 * and host route for the interface that was used, and writes the file with TftpClient. Internal
 * status numbers are the UploadResult values, with 0 for success.
 */
#include "webimage/web_uploader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "net/stop_wait.h"
#include "net/unique_fd.h"
#include "webimage/web_image.h"

namespace {

// Truncates toward zero: 500 ms scaled by 1.5 gives 750 ms.
std::chrono::milliseconds scale(std::chrono::milliseconds ms, double f) {
    return std::chrono::milliseconds(static_cast<long>(static_cast<double>(ms.count()) * f));
}

// The ARP entry and host route of the interface the command connection went
// through, held for the transfer and removed whatever way it ends. The
// command channel drops its own when it closes; the transfer needs them back
// to reach a module on another subnet.
class TransferEntries {
  public:
    // An interface index outside the host table adds nothing, so the transfer runs on whatever
    // routes exist.
    TransferEntries(NetRoutes& routes, const HostAddressTable& hostIp, int index,
                    std::uint32_t device, const MacBytes& mac)
        : routes_(routes), device_(device), mac_(mac) {
        if (index < 0 || index >= hostIp.total) return;
        const auto n = static_cast<std::size_t>(index);
        bool denied = false;
        // An entry counts as set only when the call returns 0 and reports no denial. The host
        // route is tried only after the ARP entry is in place.
        arpSet_ = routes_.addArpEntry(device_, mac_, hostIp.ifIndex[n], &denied) == 0 && !denied;
        if (arpSet_)
            routeSet_ = routes_.addHostRoute(device_, hostIp.addresses[n], hostIp.ifIndex[n],
                                             &denied) == 0 &&
                        !denied;
    }
    // Removes only what this object added, so entries it never set are left alone.
    ~TransferEntries() {
        if (arpSet_) routes_.deleteArpEntries(mac_);
        if (routeSet_) routes_.deleteHostRoute(device_);
    }
    TransferEntries(const TransferEntries&) = delete;
    TransferEntries& operator=(const TransferEntries&) = delete;

  private:
    NetRoutes& routes_;
    std::uint32_t device_;
    MacBytes mac_;
    bool arpSet_ = false;
    bool routeSet_ = false;
};

// Negative statuses already use UploadResult's numbers; any non-negative status means Ok.
UploadResult uploadResult(int status) {
    return status >= 0 ? UploadResult::Ok : static_cast<UploadResult>(status);
}

}  // namespace

WebUploadTiming WebUploadTiming::scaled(double f) const {
    return {lan.scaled(f), scale(afterClose, f), tftp.scaled(f)};
}

// Path first, then existence, open and a full 128-byte read. Last, the signature at the start and
// the trailer at the end of those bytes.
ImageFileCheck checkImageFile(const std::string& path) {
    if (path.empty()) return ImageFileCheck::Blank;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ImageFileCheck::Missing;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return ImageFileCheck::OpenFailed;
    std::array<std::uint8_t, kWebImageHeaderSize> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::read(fd.get(), header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file before 128 bytes leaves got short and gives ReadFailed.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < header.size()) return ImageFileCheck::ReadFailed;
    if (!std::equal(kWebImageSignature.begin(), kWebImageSignature.end(), header.begin()) ||
        !std::equal(kWebImageTrailer.begin(), kWebImageTrailer.end(),
                    header.end() - kWebImageTrailer.size()))
        return ImageFileCheck::NotRecognised;
    return ImageFileCheck::Ok;
}

WebUploader::WebUploader(const HostAddressTable& hostIp, NetRoutes& routes, DeviceJob job,
                         const XteaKey& key, WebUploadTiming timing, std::uint16_t tftpPort)
    : hostIp_(hostIp),
      routes_(routes),
      job_(std::move(job)),
      key_(key),
      timing_(timing),
      tftpPort_(tftpPort) {}

UploadResult WebUploader::run(WorkerContext& ctx) {
    // Stays -4 (OpenFailed) when the file does not open, is not a regular file or is empty.
    int status = -4;
    UniqueFd file(::open(job_.filePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        int interfaceIndex = -1;
        // The channel is a local of connectAndAnnounce, so it is gone when transfer starts.
        status = connectAndAnnounce(ctx, interfaceIndex);
        if (status == 0) status = transfer(ctx, interfaceIndex, file.get());
    }
    // The progress display is closed on every path, success or not.
    ctx.progress.close();
    return uploadResult(status);
}

int WebUploader::connectAndAnnounce(WorkerContext& ctx, int& interfaceIndex) {
    CommandChannel channel(ChannelUser::Upload, hostIp_, routes_, ctx, timing_.lan);
    const int connected = channel.connectToDevice(job_.ipText, job_.macText);
    if (connected != 0) return connected;
    const int login = channel.login(job_.password, key_);
    if (login != 0) return login;
    // The module answers, but what it says changes nothing: the transfer
    // itself tells whether it took the request.
    channel.sendCommand(kTakeImageCommand);
    // Recorded so that transfer can restore the entries for this interface.
    interfaceIndex = channel.interfaceIndex();
    return 0;
}

int WebUploader::transfer(WorkerContext& ctx, int interfaceIndex, int fd) {
    // The check after the wait catches a stop that came during it.
    if (ctx.stopRequested()) return -2;
    stoppableWait(ctx.stop, timing_.afterClose);
    if (ctx.stopRequested()) return -2;

    in_addr device{};
    inet_aton(job_.ipText.c_str(), &device);
    // Lives until transfer returns, so the entries are removed after the put ends in any way.
    TransferEntries entries(routes_, hostIp_, interfaceIndex, device.s_addr,
                            macFromText(job_.macText));
    TftpClient client(ctx, timing_.tftp);
    // put takes the port in network order; the module receives only the last component of the path
    // as the name.
    switch (client.put(device.s_addr, htons(tftpPort_), tftpFileName(job_.filePath), fd)) {
        case TftpPutResult::Ok:
            return 0;
        case TftpPutResult::RequestFailed:
            return -7;
        case TftpPutResult::PutFailed:
            return -8;
        case TftpPutResult::Stopped:
            break;
    }
    // Reached only for Stopped, which is reported as UserCanceled.
    return -2;
}

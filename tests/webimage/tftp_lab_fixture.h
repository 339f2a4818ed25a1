#pragma once
// The web image upload in the lab: the PC's interface h0 (198.51.100.1/24)
// linked to a module namespace holding the module's address and a
// bystander's (the module's plus one). What answers on UDP port 69 there is either
// tftpd-hpa's in.tftpd, or FakeTftpModule, a module's TFTP side that can be
// told to misbehave.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/lan_module_server.h"
#include "net/unique_fd.h"
#include "tests/lab_module.h"
#include "tests/netlab/netlab.h"

std::uint32_t addressOf(const char* dotted);  // network order
std::vector<std::uint8_t> testBytes(std::size_t size, unsigned seed = 1);
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A directory under /tmp, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class TftpLab {
  public:
    // farSubnet: the module sits on 203.0.113.0/24 instead, on the same link,
    // reachable only through the temporary ARP entry and host route.
    explicit TftpLab(bool farSubnet = false);
    ~TftpLab();

    // The module's command port, for the uploads. onSycn: what "$SYCN" after
    // a login does besides being logged (arming a simulated TFTP side).
    devsim::LanModuleServer& startCommandServer(const std::string& password,
                                                std::function<void()> onSycn = {});

    std::string moduleIp;
    std::string bystanderIp;
    NetLab lab;
    NetLab::Ns* moduleNs = nullptr;

  private:
    std::unique_ptr<devsim::LanModuleServer> server_;
    std::jthread serverThread_;
};

// in.tftpd in the foreground on port 69 of the module's address, taking
// new files into its own directory.
class TftpdServer {
  public:
    // refuseSize: "--refuse tsize", so the write request gets a plain
    // acknowledgement instead of an option acknowledgement.
    TftpdServer(TftpLab& lab, bool refuseSize);
    ~TftpdServer();
    TftpdServer(const TftpdServer&) = delete;
    TftpdServer& operator=(const TftpdServer&) = delete;

    // Why the server cannot run here (empty: it can). in.tftpd sets its
    // supplementary groups before taking a request, which a user namespace
    // made by an unprivileged user forbids.
    static std::string unavailableReason();

    std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }
    // The file once it holds `size` bytes (the server writes each block
    // before it acknowledges it; this only rides out the scheduling).
    std::vector<std::uint8_t> waitForFile(const std::string& name, std::size_t size) const;

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

struct FakeTftpFaults {
    enum class RequestAnswer { Ack, OptionAck, Silent };
    RequestAnswer request = RequestAnswer::Ack;
    int previousNumberForBlock = 0;   // acknowledge this block with the number before it
    int dropFirstAckOfBlock = 0;      // the first acknowledgement of this block is lost
    bool silentAfterRequest = false;  // no data block is ever acknowledged
    // Before each real answer, send acknowledgements of block 0 and of the
    // current block from the bystander's address and from another port.
    bool strayAnswers = false;
};

// One write at a time on port 69 of the module's address; the data arrives on a port of its own,
// as with a real server.
class FakeTftpModule {
  public:
    FakeTftpModule(TftpLab& lab, FakeTftpFaults faults = {});
    ~FakeTftpModule();

    struct DataPacket {
        int block;
        std::size_t size;
    };
    std::vector<std::vector<std::uint8_t>> requests() const;
    std::vector<DataPacket> packets() const;
    std::vector<std::uint8_t> received() const;
    // Waits until n write requests came in; false on time-out.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  private:
    void serve(std::stop_token stop);

    FakeTftpFaults faults_;
    UniqueFd listener_, transfer_, strayPort_, bystander_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::vector<DataPacket> packets_;
    std::vector<std::uint8_t> received_;
    std::jthread thread_;
};

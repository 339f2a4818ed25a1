#include "tests/webimage/tftp_lab_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "devsim/simulated_device.h"

namespace {

// An option acknowledgement naming tsize with the value "1", whatever the real file size is.
constexpr std::uint8_t kOptionAck[] = {0, 6, 't', 's', 'i', 'z', 'e', 0, '1', 0};

// Port 0 binds an ephemeral port. The callers run this inside the module's namespace, where the
// addresses are local; a failure to create or bind throws.
UniqueFd udpSocket(const std::string& address, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addressOf(address.c_str());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("bind " + address + ":" + std::to_string(port));
    return fd;
}

// The block is written high byte first and truncated to 16 bits; for example, block 258 is sent as
// 0, 4, 1, 2. The send result is ignored.
void sendAck(int fd, const sockaddr_in& to, int block) {
    const std::uint8_t ack[] = {0, 4, static_cast<std::uint8_t>(block >> 8),
                                static_cast<std::uint8_t>(block)};
    ::sendto(fd, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::string nextAddress(const std::string& dotted) {
    in_addr a{};
    inet_aton(dotted.c_str(), &a);
    a.s_addr = htonl(ntohl(a.s_addr) + 1);
    return inet_ntoa(a);
}

}  // namespace

// Returns the address in network byte order and throws `invalid_argument` on a string `inet_aton`
// cannot parse.
std::uint32_t addressOf(const char* dotted) {
    in_addr a{};
    if (inet_aton(dotted, &a) == 0) throw std::invalid_argument(dotted);
    return a.s_addr;
}

// A linear congruential sequence whose state is first mixed with the seed. Each byte is bits 16 to
// 23 of the state, so equal size and seed always give equal bytes.
std::vector<std::uint8_t> testBytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Truncates any earlier content; write errors are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/webimage_XXXXXX";
    // `mkdtemp` replaces the X's in place, so `tmpl` holds the created directory's name.
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The `error_code` overload keeps the destructor from throwing if the removal fails.
    std::filesystem::remove_all(path_, ec);
}

TftpLab::TftpLab(bool farSubnet) : moduleIp(farSubnet ? kFarModuleIp : kModuleIp) {
    // The bystander shares the module's link, so stray answers can come from an address the client
    // did not send to.
    bystanderIp = nextAddress(moduleIp);
    moduleNs = &lab.addDevice("module");
    lab.link(lab.host(), "h0", *moduleNs, "d0");
    lab.addAddress(lab.host(), "h0", "198.51.100.1/24");
    lab.setMac(*moduleNs, "d0", kModuleMac);
    lab.addAddress(*moduleNs, "d0", moduleIp + "/24");
    lab.addAddress(*moduleNs, "d0", bystanderIp + "/24");
    // The module answers the PC over the link whatever subnet it is on.
    if (farSubnet) lab.addRoute(*moduleNs, {"198.51.100.0/24", "dev", "d0"});
}

TftpLab::~TftpLab() = default;

devsim::LanModuleServer& TftpLab::startCommandServer(const std::string& password,
                                                     std::function<void()> onSycn) {
    // The server is constructed inside the module's namespace, and its thread is spawned there
    // with a stop token. The optional `onSycn` hook is installed before the thread starts.
    lab.runIn(*moduleNs, [&] {
        server_ = std::make_unique<devsim::LanModuleServer>(
            devsim::parseAddress(moduleIp),
            devsim::defaultLanStore(devsim::parseAddress(moduleIp), kModuleMac, "Kitchen"),
            password, kTestKey);
    });
    if (onSycn) server_->setWebImageArm(std::move(onSycn));
    auto* s = server_.get();
    serverThread_ = lab.spawn(*moduleNs, [s](std::stop_token st) { s->run(st); });
    return *s;
}

std::string TftpdServer::unavailableReason() {
    // An empty result means in.tftpd can run. Otherwise the result is the reason to skip: a
    // missing binary, or a user namespace where setgroups is denied.
    if (::access("/usr/sbin/in.tftpd", X_OK) != 0) return "in.tftpd is not installed";
    std::ifstream setgroups("/proc/self/setgroups");
    std::string state;
    setgroups >> state;
    if (state == "deny")
        return "in.tftpd sets its groups, which this user namespace forbids: run the tests as "
               "root under unshare -n";
    return {};
}

TftpdServer::TftpdServer(TftpLab& lab, bool refuseSize) {
    // The server takes requests as the unprivileged tftp user.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    std::vector<std::string> argv{"/usr/sbin/in.tftpd", "--foreground", "--address",
                                  lab.moduleIp + ":69", "--create",     "--secure"};
    if (refuseSize) {
        argv.push_back("--refuse");
        argv.push_back("tsize");
    }
    argv.push_back(dir_.path().string());
    std::vector<char*> args;
    // The `char*` entries point into `argv`'s strings, which must stay alive until `posix_spawn`
    // returns.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    lab.lab.runIn(*lab.moduleNs, [&] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start in.tftpd");
        // Ready once it holds port 69 (0045) of this namespace.
        for (int i = 0; i < 200; ++i) {
            // `/proc/thread-self/net/udp` shows the calling thread's network namespace. After the
            // header line, the second field is the local address:port in hex. The check is retried
            // for about 2 s in 10 ms steps.
            std::ifstream udp("/proc/thread-self/net/udp");
            std::string line;
            std::getline(udp, line);
            while (std::getline(udp, line)) {
                std::istringstream fields(line);
                std::string slot, local;
                fields >> slot >> local;
                if (local.size() > 5 && local.compare(local.size() - 5, 5, ":0045") == 0) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("in.tftpd did not take port 69");
    });
}

TftpdServer::~TftpdServer() {
    // `pid_` is positive only after a spawn; the wait reaps the child after SIGTERM.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::vector<std::uint8_t> TftpdServer::waitForFile(const std::string& name,
                                                   std::size_t size) const {
    // Waits about 2 s at most, then reads whatever is there, so a short file comes back short and
    // a missing one comes back empty.
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(file(name), ec) &&
            std::filesystem::file_size(file(name), ec) >= size)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return readFileBytes(file(name));
}

FakeTftpModule::FakeTftpModule(TftpLab& lab, FakeTftpFaults faults) : faults_(faults) {
    // The listener takes requests on port 69. The transfer socket answers them and receives DATA.
    // `strayPort_` is a second port on the module's address, and `bystander_` sits on the
    // bystander address. All four exist before the serving thread starts.
    lab.lab.runIn(*lab.moduleNs, [&] {
        listener_ = udpSocket(lab.moduleIp, 69);
        transfer_ = udpSocket(lab.moduleIp, 0);
        strayPort_ = udpSocket(lab.moduleIp, 0);
        bystander_ = udpSocket(lab.bystanderIp, 0);
    });
    thread_ = std::jthread([this](std::stop_token st) { serve(st); });
}

FakeTftpModule::~FakeTftpModule() {
    // The thread is stopped and joined before the sockets it polls are destroyed.
    thread_.request_stop();
    thread_.join();
}

void FakeTftpModule::serve(std::stop_token stop) {
    sockaddr_in client{};
    int expected = 1;      // the next block to store
    bool dropped = false;  // the lost acknowledgement is gone already
    // Acknowledgements the client must not take: from the bystander, and from
    // the module's address but not from the port that answered the request.
    auto strays = [&](int block) {
        if (!faults_.strayAnswers) return;
        sendAck(bystander_.get(), client, 0);
        sendAck(bystander_.get(), client, block);
        // Before the request's answer any port of the module may answer.
        if (block > 0) sendAck(strayPort_.get(), client, block);
    };
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {transfer_.get(), POLLIN, 0}};
        // The 20 ms poll time-out bounds how long a stop request goes unnoticed.
        if (::poll(fds, 2, 20) <= 0) continue;
        std::uint8_t buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::recvfrom(listener_.get(), buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            // Only write requests (opcode 2) count. Each one resets the stored payload and the
            // expected block, so a retried request starts the collection over.
            if (n < 2 || buf[1] != 2) continue;
            client = from;
            {
                std::lock_guard lock(mutex_);
                requests_.emplace_back(buf, buf + n);
                received_.clear();
                expected = 1;
            }
            changed_.notify_all();
            strays(0);
            // A silent request answer sends nothing at all.
            if (faults_.request == FakeTftpFaults::RequestAnswer::Ack)
                sendAck(transfer_.get(), client, 0);
            else if (faults_.request == FakeTftpFaults::RequestAnswer::OptionAck)
                ::sendto(transfer_.get(), kOptionAck, sizeof kOptionAck, 0,
                         reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recvfrom(transfer_.get(), buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            // Only DATA packets (opcode 3) are taken; the block number is read big-endian from
            // bytes 2 and 3.
            if (n < 4 || buf[1] != 3) continue;
            const int block = buf[2] << 8 | buf[3];
            {
                std::lock_guard lock(mutex_);
                packets_.push_back({block, static_cast<std::size_t>(n - 4)});
                // Every packet is logged, duplicates included, but its payload is stored only when
                // it is the next expected block, so a resent block is not stored twice.
                if (block == expected) {
                    received_.insert(received_.end(), buf + 4, buf + n);
                    ++expected;
                }
            }
            changed_.notify_all();
            // In silent mode data is recorded but never acknowledged.
            if (faults_.silentAfterRequest) continue;
            if (block == faults_.dropFirstAckOfBlock && !dropped) {
                dropped = true;
                continue;
            }
            strays(block);
            // The acknowledgement goes to the sender of the DATA packet. For the chosen block it
            // carries the previous number, so block 2 is acknowledged as block 1.
            sendAck(transfer_.get(), from,
                    block == faults_.previousNumberForBlock ? block - 1 : block);
        }
    }
}

std::vector<std::vector<std::uint8_t>> FakeTftpModule::requests() const {
    // The accessors return copies under the lock, so tests can read while the serving thread
    // writes.
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeTftpModule::DataPacket> FakeTftpModule::packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::uint8_t> FakeTftpModule::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool FakeTftpModule::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns false if fewer than `n` requests arrived before the time-out; the serving thread
    // signals `changed_` after each request.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

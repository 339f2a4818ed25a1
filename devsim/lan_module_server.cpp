#include "devsim/lan_module_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "devsim/simulated_device.h"
#include "net/ipv4_text.h"

namespace devsim {

namespace {

std::system_error sysError(const char* what) {
    return {errno, std::generic_category(), what};
}

constexpr std::size_t kMaxReply = 128;  // the channel reads one reply with a 128-byte receive
constexpr std::size_t kMaxLine = 4096;  // a line this long without CR LF is junk, not a command
constexpr const char* kCrLf = "\r\n";
// A reply held back behind a late one follows it this much later: the
// firmware takes up the next command only after it sent the last reply, so
// the two never arrive as one segment.
constexpr std::chrono::milliseconds kTurnaround{50};

// What the firmware says to a command it cannot take: it carries no code, so
// a reader that checks the code sees a failure.
constexpr const char* kUnknown = "ERR";
constexpr const char* kNotLoggedIn = "NOLOG";
constexpr const char* kLoginOk = "LOGOK";
constexpr const char* kLoginRefused = "LOGERR";

bool isCodeLetters(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The code a fault is keyed by: "LOG", "SYCR", or "G"/"S" and two letters.
std::string faultKey(const std::string& command) {
    if (command.size() < 2 || command[0] != '$') return {};
    const std::string body = command.substr(1);
    if (body.starts_with("LOG")) return "LOG";
    if (body == "SYCR" || body == "SYCS" || body == "SYCN") return body;
    if (body.size() >= 3 && (body[0] == 'G' || body[0] == 'S')) return body.substr(0, 3);
    return {};
}

}  // namespace

LanStore defaultLanStore(in_addr_t address, const std::string& mac, const std::string& name) {
    return {
        {"BN", name},
        {"BM", "QX-5100LAN"},
        {"BV", "2.04"},
        {"BI", "WE"},  // web-capable: "GBIWE"
        {"SB", "9600"},
        {"SP", "111"},  // RS-232, RS-485 and RS-422 offered
        {"LI", address ? ipv4TextNet(address) : "0.0.0.0"},
        {"LN", "255.255.255.0"},
        {"LG", "0.0.0.0"},
        {"LC", "0"},  // static
        {"LA", "1"},
        {"LW", "3"},  // 1024 bytes
        {"LM", mac},
        {"LS", "100M Full Duplex"},
        // Offered modes in characters 1, 2 and 4 (TCP Server, TCP Client, UDP),
        // the current mode in characters 11 and 12.
        {"OP", "1101000000TS"},
        {"VP", "9100"},
        {"CI", "0.0.0.0"},
        {"CP", "9100"},
        {"CC", "0"},
        {"UP", "9100"},
        {"UI", "0.0.0.0"},
        {"UL", "9100"},
        {"CE", "0"},
        {"CS", "0.0.0.0,0.0.0.0"},
        {"CN", ""},
        // Written by the save sequence but never read back.
        {"OS", "0D0A"},
        {"OT", "100"},
        {"OL", "1024"},
        {"OC", "AC"},
        {"OU", "0"},
        {"OI", "0.0.0.0:0.0.0.0"},
    };
}

LanModuleServer::LanModuleServer(in_addr_t address, LanStore store, std::string password,
                                 XteaKey key, LanFaults faults, std::uint16_t port)
    : address_(address),
      port_(port),
      key_(key),
      store_(std::move(store)),
      password_(std::move(password)),
      faults_(std::move(faults)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener_) throw sysError("devsim: socket");
    const int on = 1;
    setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw sysError("devsim: bind LAN command port");
    if (::listen(listener_.get(), 4) != 0) throw sysError("devsim: listen");
    wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw sysError("devsim: eventfd");
}

void LanModuleServer::run(std::stop_token stop) {
    std::stop_callback wakeUp(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    });
    while (!stop.stop_requested()) {
        int timeoutMs = -1;
        if (!session_.pending.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                session_.pending.front().due - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::max<long>(0, left.count() + 1));
        }
        // While a peer is connected the next one waits in the backlog; while a
        // close is queued nothing more is read.
        const bool connected = session_.fd.valid();
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (!connected)
            fds[1].fd = listener_.get();
        else if (!session_.closing)
            fds[1].fd = session_.fd.get();
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) throw sysError("devsim: poll");
        if (fds[1].revents != 0) {
            if (connected)
                readFrom(session_);
            else
                accept();
        }
        if (session_.fd.valid()) sendDue(session_);
    }
}

void LanModuleServer::accept() {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    // Each reply must leave as its own segment at once: the channel reads a
    // reply with a single receive.
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    session_ = Session{};
    session_.fd = std::move(fd);
    std::lock_guard lock(mutex_);
    ++accepted_;
}

void LanModuleServer::readFrom(Session& s) {
    char buf[2048];
    const ssize_t n = ::recv(s.fd.get(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // Peer gone: whatever was still owed to it is dropped with it.
        s = Session{};
        return;
    }
    s.input.append(buf, static_cast<std::size_t>(n));
    for (;;) {
        if (s.closing) {
            s.input.clear();
            return;
        }
        const auto end = s.input.find(kCrLf);
        if (end == std::string::npos) {
            if (s.input.size() > kMaxLine) {
                handleCommand(s, s.input);
                s.input.clear();
            }
            return;
        }
        const std::string raw = s.input.substr(0, end + 2);
        s.input.erase(0, end + 2);
        handleCommand(s, raw);
    }
}

void LanModuleServer::handleCommand(Session& s, const std::string& raw) {
    const std::string command = raw.ends_with(kCrLf) ? raw.substr(0, raw.size() - 2) : raw;
    const std::string key = faultKey(command);
    ++s.commands;

    ReplyFault fault;
    bool closeHere = false;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(raw);
        logged_.notify_all();
        closeHere = faults_.closeAtCommand == s.commands;
        auto it = faults_.byCode.find(key);
        if (it == faults_.byCode.end()) it = faults_.byCode.find("*");
        if (it != faults_.byCode.end() && it->second.times != 0) {
            fault = it->second;
            if (it->second.times > 0) --it->second.times;
        }
    }

    const auto now = std::chrono::steady_clock::now();
    const auto notBefore = s.pending.empty() ? now : s.pending.back().due + kTurnaround;
    if (closeHere || fault.kind == ReplyFault::Kind::Close) {
        s.pending.push_back({notBefore, {}, true});
        s.closing = true;
        return;
    }

    bool closeAfter = false;
    std::string text = answer(s, command, closeAfter);
    if (std::exchange(s.loaderAsked, false)) {
        std::function<void()> start;
        {
            std::lock_guard lock(mutex_);
            start = serialLoaderStart_;
        }
        if (start) start();
    }
    if (std::exchange(s.webImageAsked, false)) {
        std::function<void()> arm;
        {
            std::lock_guard lock(mutex_);
            arm = webImageArm_;
        }
        if (arm) arm();
    }
    const std::string previous = std::exchange(s.lastReply, text);

    std::string prefix = "%", suffix = kCrLf;
    switch (fault.kind) {
        case ReplyFault::Kind::None:
        case ReplyFault::Kind::Delay:
        case ReplyFault::Kind::Close:
            break;
        case ReplyFault::Kind::Silent:
            text.clear();
            prefix.clear();
            suffix.clear();
            break;
        case ReplyFault::Kind::NoPercent:
            prefix.clear();
            break;
        case ReplyFault::Kind::NoCrLf:
            suffix.clear();
            break;
        case ReplyFault::Kind::WrongCode:
            text = fault.code + (text.starts_with(key) ? text.substr(key.size()) : text);
            break;
        case ReplyFault::Kind::Late:
            // Nothing came before on this connection: nothing to send late.
            text = previous;
            if (previous.empty()) {
                prefix.clear();
                suffix.clear();
            }
            break;
    }
    // Cut the value, never the frame, so the reply still fits one receive.
    const std::size_t room = kMaxReply - prefix.size() - suffix.size();
    if (text.size() > room) text.resize(room);
    std::string bytes = prefix + text + suffix;

    const auto due = std::max(
        notBefore,
        now + (fault.kind == ReplyFault::Kind::Delay ? fault.delay : std::chrono::milliseconds(0)));
    if (bytes.empty() && !closeAfter) return;
    s.pending.push_back({due, std::move(bytes), closeAfter});
    if (closeAfter) s.closing = true;
}

std::string LanModuleServer::answer(Session& s, const std::string& command, bool& closeAfter) {
    if (command.size() < 4 || command[0] != '$') return kUnknown;
    const std::string body = command.substr(1);
    std::lock_guard lock(mutex_);

    if (body.starts_with("LOG")) {
        const std::string code = body.substr(3);
        // A module without password has nothing to check the code against and
        // takes any login, so a password typed for it does no harm.
        const bool right =
            password_.empty() || (code.size() == 16 && lower(code) == loginCode(password_, key_));
        s.loggedIn = right && !faults_.refuseLogin;
        closeAfter = s.loggedIn && faults_.closeAfterLogin;
        return s.loggedIn ? kLoginOk : kLoginRefused;
    }
    if (!s.loggedIn) return kNotLoggedIn;

    if (body == "SYCR" || body == "SYCS" || body == "SYCN") {
        controls_.push_back(body);
        // SYCR restarts the module: it answers, then drops the connection.
        // SYCS keeps it (the serial loader takes over the serial side only),
        // SYCN too (the client closes before its TFTP transfer).
        closeAfter = body == "SYCR";
        s.loaderAsked = body == "SYCS";
        s.webImageAsked = body == "SYCN";
        return body + "OK";
    }

    const std::string code = body.substr(1, 2);
    if (!isCodeLetters(code)) return kUnknown;
    if (body[0] == 'G') {
        if (body.size() != 3) return kUnknown;
        const auto it = store_.find(code);
        return it == store_.end() ? kUnknown : "G" + code + it->second;
    }
    if (body[0] == 'S') {
        const std::string value = body.substr(3);
        if (code == "BP") {
            password_ = value;
        } else {
            const auto it = store_.find(code);
            if (it == store_.end()) return kUnknown;
            it->second = value;
        }
        return "S" + code + "OK";
    }
    return kUnknown;
}

void LanModuleServer::sendDue(Session& s) {
    const auto now = std::chrono::steady_clock::now();
    while (!s.pending.empty() && s.pending.front().due <= now) {
        const Pending p = std::move(s.pending.front());
        s.pending.pop_front();
        if (!p.bytes.empty()) ::send(s.fd.get(), p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
        if (p.closeAfter) {
            // Read what the peer still sent (a repeated command) before closing:
            // unread data would turn the close into a reset, and a reset can
            // take the reply just sent away from the peer.
            char junk[512];
            while (::recv(s.fd.get(), junk, sizeof junk, 0) > 0) {
            }
            ::shutdown(s.fd.get(), SHUT_WR);
            s = Session{};
            return;
        }
    }
}

void LanModuleServer::setFaults(LanFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

void LanModuleServer::setSerialLoaderStart(std::function<void()> start) {
    std::lock_guard lock(mutex_);
    serialLoaderStart_ = std::move(start);
}

void LanModuleServer::setWebImageArm(std::function<void()> arm) {
    std::lock_guard lock(mutex_);
    webImageArm_ = std::move(arm);
}

std::vector<std::string> LanModuleServer::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

bool LanModuleServer::waitForLog(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}

LanStore LanModuleServer::store() const {
    std::lock_guard lock(mutex_);
    return store_;
}

std::string LanModuleServer::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}

std::vector<std::string> LanModuleServer::controls() const {
    std::lock_guard lock(mutex_);
    return controls_;
}

std::size_t LanModuleServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace devsim

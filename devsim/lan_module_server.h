#pragma once
// The module's side of the LAN command channel: a simulated LAN module that
// listens on TCP port 5001 of its own address, takes the login, answers "$G"
// from its settings store, stores what "$S" sends and records every command
// it received, byte for byte. One connection is served at a time; the next
// one is accepted when the peer closes.
//
// Framing, as the module firmware does it: a command is "$", the code, an
// optional value and CR LF; bytes are buffered until CR LF, so a command may
// arrive in pieces and several may share one segment. Every reply is one
// send() of "%", the text and CR LF, at most 128 bytes; a value too long for
// that is cut.
//
// Replies leave in command order. A delayed reply holds back the ones behind
// it, as on the real module, whose firmware works through one command at a
// time; a client that sends again after its time-out therefore gets the
// answer to its repeat during its next command.
//
// The listening socket is opened by the constructor, so construct it on a
// thread that is in the module's network namespace; run() may then be called
// from any thread.

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "lan/login_code.h"
#include "net/unique_fd.h"

namespace devsim {

inline constexpr std::uint16_t kLanCommandPort = 5001;

// Two-letter code ("BN", "LW", "OP") -> value text as the module answers it.
// A code the store lacks is one the module does not know: "$G" and "$S" for
// it get an error reply that carries no code.
using LanStore = std::map<std::string, std::string>;

// What a QX-5100LAN module answers out of the box. The address, MAC text and
// name make it agree with what the same module says in discovery; an address
// of 0 leaves LI at "0.0.0.0".
LanStore defaultLanStore(in_addr_t address = 0, const std::string& mac = "00:90:E8:00:00:01",
                         const std::string& name = "QX-5100LAN");

// How the module mangles its answer to one command.
struct ReplyFault {
    enum class Kind {
        None,
        Delay,      // answer `delay` late (and hold back the replies behind it)
        Silent,     // no answer at all
        NoPercent,  // the reply without its leading "%"
        NoCrLf,     // the reply without its trailing CR LF
        WrongCode,  // the reply text's code letters replaced by `code`
        Late,       // the previous command's reply instead of this one's
        Close,      // close the connection instead of answering
    };
    Kind kind = Kind::None;
    std::chrono::milliseconds delay{0};
    std::string code = "GZZ";  // WrongCode: the letters that stand in for the real code
    int times = -1;            // applies this many times, -1 always
};

struct LanFaults {
    // Keyed by the command code without "$": "GBN", "SBN", "LOG", "SYCR".
    // "*" applies to every command without an entry of its own.
    std::map<std::string, ReplyFault> byCode;
    bool refuseLogin = false;      // even the right password gets "LOGERR"
    bool closeAfterLogin = false;  // close right after "%LOGOK"
    int closeAtCommand =
        0;  // close instead of answering the n-th command of a connection (1-based; 0 never)
};

class LanModuleServer {
  public:
    // address: the module's IPv4 address (network order), which must belong to
    // an interface of the current namespace. An empty password makes a module
    // without password.
    LanModuleServer(in_addr_t address, LanStore store, std::string password, XteaKey key,
                    LanFaults faults = {}, std::uint16_t port = kLanCommandPort);

    // Serves connections until the token asks to stop.
    void run(std::stop_token stop);

    void setFaults(LanFaults faults);
    // What "$SYCS" after a login starts besides its reply: the module's serial
    // loader (ModuleSerialLoader::startLoader). Called on the serving thread.
    void setSerialLoaderStart(std::function<void()> start);
    // What "$SYCN" after a login does besides its reply: the module's TFTP
    // side takes the next web image (WebImageReceiver::arm). Called on the
    // serving thread.
    void setWebImageArm(std::function<void()> arm);

    // Every command received, in order across connections, exactly as it came
    // (including CR LF).
    std::vector<std::string> log() const;
    // Waits until at least n commands are in the log; false on time-out.
    bool waitForLog(std::size_t n, std::chrono::milliseconds timeout) const;
    LanStore store() const;
    std::string password() const;               // the login password of the next session
    std::vector<std::string> controls() const;  // "SYCR", "SYCS", "SYCN" in the order seen
    std::size_t connectionsAccepted() const;

    in_addr_t address() const { return address_; }
    std::uint16_t port() const { return port_; }

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;  // empty: nothing to send (kept for the ordering and the close)
        bool closeAfter = false;
    };
    struct Session {
        UniqueFd fd;
        std::string input;
        bool loggedIn = false;
        int commands = 0;
        std::string lastReply;       // the last reply produced, for the Late fault
        bool closing = false;        // a close is queued: nothing more is read
        bool loaderAsked = false;    // "$SYCS" was taken: start the serial loader
        bool webImageAsked = false;  // "$SYCN" was taken: arm the TFTP side
        std::deque<Pending> pending;
    };

    void accept();
    void readFrom(Session& s);
    void handleCommand(Session& s, const std::string& raw);
    std::string answer(Session& s, const std::string& command, bool& closeAfter);
    void sendDue(Session& s);

    in_addr_t address_;
    std::uint16_t port_;
    XteaKey key_;
    UniqueFd listener_;
    UniqueFd wake_;
    Session session_;

    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    LanStore store_;
    std::string password_;
    LanFaults faults_;
    std::function<void()> serialLoaderStart_;
    std::function<void()> webImageArm_;
    std::vector<std::string> log_;
    std::vector<std::string> controls_;
    std::size_t accepted_ = 0;
};

}  // namespace devsim

/*
 * Runs a private D-Bus system bus for tests and, unless told otherwise, a python-dbusmock
 * NetworkManager mock on it. The constructor starts dbus-daemon from a generated config in a
 * temporary directory, reads the bus address it prints, and points DBUS_SYSTEM_BUS_ADDRESS at that
 * address. Failures are kept in error_ instead of being thrown. Every later query or change is one
 * short python3 run: a shared prelude plus a script body, given the bus address and string
 * arguments, whose stdout comes back trimmed. Each child gets SIGTERM when its Child is destroyed
 * or the starting thread ends.
 */
#include "tests/netlab/nm_standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
// dbusmock is installed for the system interpreter, not for any other
// python3 that may come first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
// This is the deadline for dbus-daemon to print its address.
constexpr int kBusStartMs = 5000;

// A path listen address rather than an abstract one: abstract sockets belong
// to a network namespace, and mgrctl tests run the program in a NetLab
// namespace of its own.
constexpr const char* kBusConfig =
    R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_requested_reply="true"/>
  </policy>
</busconfig>
)xml";

// Prepended to every helper script. sys.argv[1] is the bus address and args holds the rest. plain
// turns dbus values into JSON-ready Python values, so byte strings become lists of numbers.
constexpr const char* kPrelude = R"py(
import json, socket, sys
import dbus
NM = 'org.freedesktop.NetworkManager'
DEV = NM + '.Device'
WIFI = NM + '.Device.Wireless'
AP = NM + '.AccessPoint'
ACTIVE = NM + '.Connection.Active'
CONN = NM + '.Settings.Connection'
PROPS = 'org.freedesktop.DBus.Properties'
MOCK = 'org.freedesktop.DBus.Mock'
bus = dbus.bus.BusConnection(sys.argv[1])
args = sys.argv[2:]
def obj(path): return bus.get_object(NM, path)
def mock(path='/org/freedesktop'): return dbus.Interface(obj(path), MOCK)
def get(path, iface, name): return obj(path).Get(iface, name, dbus_interface=PROPS)
def put(path, iface, name, value): obj(path).Set(iface, name, value, dbus_interface=PROPS)
def plain(v):
    if isinstance(v, (dbus.Boolean, bool)): return bool(v)
    if isinstance(v, (bytes, bytearray)): return list(v)
    if isinstance(v, dict): return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)): return [plain(x) for x in v]
    if isinstance(v, int): return int(v)
    if isinstance(v, float): return float(v)
    return str(v)
)py";

// Exit 3 means dbus or dbusmock cannot be imported, and start reports that as missing tools. Exit
// 4 means no one owned the NetworkManager name after 200 tries 0.05 s apart, about 10 s in all.
constexpr const char* kWaitForDaemon = R"py(
import sys, time
try:
    import dbus, dbusmock
except ImportError:
    sys.exit(3)
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(200):
    if bus.name_has_owner('org.freedesktop.NetworkManager'):
        sys.exit(0)
    time.sleep(0.05)
sys.exit(4)
)py";

// The hardware address is derived from name. For example, "ap1" has length 3 and byte sum
// 97+112+49 = 258, and 258 % 256 = 2, giving 02:00:00:00:03:02. The script prints the new access
// point's path.
constexpr const char* kAddAccessPoint = R"py(
dev, name, ssid, strength, kind = args
# WPA2-PSK with CCMP; WEP shows only as privacy without WPA or RSN.
sec = 0x188 if kind == 'wpa2psk' else 0
hw = '02:00:00:00:%02x:%02x' % (len(name) % 256, sum(name.encode()) % 256)
path = mock().AddAccessPoint(dev, name, ssid, hw, dbus.UInt32(2), dbus.UInt32(2437),
                             dbus.UInt32(54000), dbus.Byte(int(strength)), dbus.UInt32(sec))
if kind == 'wep':
    put(path, AP, 'Flags', dbus.UInt32(1))
if kind == 'wpa2psk':
    put(path, AP, 'WpaFlags', dbus.UInt32(0))
print(path)
)py";

// If the device lists no access point with the SSID, the script adds one first. It then adds a
// Wi-Fi connection, replaces its ipv4 method through Update, activates it, and prints the active
// path, connection path and uuid as JSON.
constexpr const char* kAddActiveConnection = R"py(
dev, name, ssid, method = args
seen = [bytes(get(ap, AP, 'Ssid')) for ap in get(dev, WIFI, 'AccessPoints')]
if ssid.encode() not in seen:
    mock().AddAccessPoint(dev, 'ap_' + name, ssid, '02:00:00:00:00:01', dbus.UInt32(2),
                          dbus.UInt32(2437), dbus.UInt32(54000), dbus.Byte(50), dbus.UInt32(0))
conn = mock().AddWiFiConnection(dev, name, ssid, '')
obj(conn).Update({'connection': dbus.Dictionary({}, signature='sv'), 'ipv4': {'method': method}},
                 dbus_interface=CONN)
active = mock().AddActiveConnection([dev], conn, '/', name, dbus.UInt32(2))
uuid = obj(conn).GetSettings(dbus_interface=CONN)['connection']['uuid']
print(json.dumps({'path': str(active), 'connection': str(conn), 'uuid': str(uuid)}))
)py";

// The IP4Config path reuses the device path's last element, and any earlier object there is
// removed first. Each nameserver becomes a uint32 whose native byte order matches the address's
// network bytes. NameserverData is added unless legacy is '1', and where adding Ip4Config fails
// the property is set instead.
constexpr const char* kSetIp4Config = R"py(
dev, address, prefix, gateway, legacy = args[:5]
dns = args[5:]
path = '/org/freedesktop/NetworkManager/IP4Config/' + dev.rsplit('/', 1)[1]
try:
    mock().RemoveObject(path)
except dbus.exceptions.DBusException:
    pass
props = {
    'AddressData': dbus.Array([dbus.Dictionary({'address': address, 'prefix': dbus.UInt32(int(prefix))},
                                               signature='sv')], signature='a{sv}'),
    'Gateway': gateway,
    'Nameservers': dbus.Array([dbus.UInt32(int.from_bytes(socket.inet_aton(d), sys.byteorder))
                               for d in dns], signature='u'),
}
if legacy != '1':
    props['NameserverData'] = dbus.Array([dbus.Dictionary({'address': d}, signature='sv') for d in dns],
                                         signature='a{sv}')
mock().AddObject(path, NM + '.IP4Config', props, [])
try:
    mock(dev).AddProperty(DEV, 'Ip4Config', dbus.ObjectPath(path))
except dbus.exceptions.DBusException:
    put(dev, DEV, 'Ip4Config', dbus.ObjectPath(path))
)py";

// With refused, RequestScan raises PermissionDenied. Otherwise LastScan starts at 1000; with
// moves, each RequestScan adds 1, and with stays it never changes.
constexpr const char* kSetScanBehaviour = R"py(
dev, kind = args
if kind == 'refused':
    mock(dev).AddMethod(WIFI, 'RequestScan', 'a{sv}', '',
        "raise dbus.exceptions.DBusException('Not authorized to request a scan', "
        "name='org.freedesktop.NetworkManager.PermissionDenied')")
else:
    mock(dev).AddProperty(WIFI, 'LastScan', dbus.Int64(1000))
    if kind == 'moves':
        mock(dev).AddMethod(WIFI, 'RequestScan', 'a{sv}', '',
            "self.Set('" + WIFI + "', 'LastScan', dbus.Int64(self.Get('" + WIFI + "', 'LastScan') + 1))")
)py";

constexpr const char* kConnections = R"py(
out = []
for c in obj('/org/freedesktop/NetworkManager/Settings').ListConnections(dbus_interface=NM + '.Settings'):
    out.append({'path': str(c), 'settings': plain(obj(c).GetSettings(dbus_interface=CONN))})
print(json.dumps(out))
)py";

constexpr const char* kActiveConnections = R"py(
out = []
for a in get('/org/freedesktop/NetworkManager', NM, 'ActiveConnections'):
    out.append({'path': str(a), 'connection': str(get(a, ACTIVE, 'Connection')),
                'id': str(get(a, ACTIVE, 'Id')), 'uuid': str(get(a, ACTIVE, 'Uuid')),
                'devices': [str(d) for d in get(a, ACTIVE, 'Devices')]})
print(json.dumps(out))
)py";

// The script prints the connection behind the device's active connection, or an empty line when
// that is '/', meaning none.
constexpr const char* kDeviceConnection = R"py(
a = get(args[0], DEV, 'ActiveConnection')
print(str(get(a, ACTIVE, 'Connection')) if str(a) != '/' else '')
)py";

// Starts argv with stdin from /dev/null, stdout into stdoutFd (or the log)
// and stderr into the log. The child gets SIGTERM when the thread that started
// it ends, so that a test killed midway leaves no bus or mock behind.
int spawn(const std::vector<std::string>& argv, int stdoutFd, const std::string& logPath) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before fork so the child can tell whether its parent died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("NmStandIn: cannot start " + argv[0] + ": " +
                                 std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent is already gone the death signal never comes, so the child quits at once.
        if (::getppid() != parent) ::_exit(127);
        // O_CLOEXEC closes these originals at exec. The dup2 copies on 0 to 2 do not carry the
        // flag, so only they survive.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // O_APPEND lets several children share one log without overwriting each other. The file is
        // created readable only by its owner.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Any setup failure exits with 127, which waitFor then returns as the status.
        if (in < 0 || log < 0) ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(stdoutFd >= 0 ? stdoutFd : log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return pid;
}

// Returns -1 when waiting fails or the child did not exit normally.
int waitFor(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

NmStandIn::Child::~Child() {
    end();
}

// other is left at -1, so its destructor does nothing.
NmStandIn::Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

NmStandIn::Child& NmStandIn::Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held before is ended before taking over the other's.
        end();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void NmStandIn::Child::end() {
    // A pid of 0 or less means there is nothing to end, which covers moved-from objects and
    // repeated calls.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting after SIGTERM leaves no zombie behind.
    waitFor(pid_);
    pid_ = -1;
}

NmStandIn::TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in the buffer itself, so the string's own data is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "nmstandin-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string("NmStandIn: mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

NmStandIn::TempDir::~TempDir() {
    std::error_code ignored;
    // Removes the config, the logs and the bus socket; errors are ignored so the destructor does
    // not throw.
    std::filesystem::remove_all(path_, ignored);
}

NmStandIn::BusAddressOverride::~BusAddressOverride() {
    // Nothing is restored unless set ran at least once.
    if (!active_) return;
    if (hadOld_)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void NmStandIn::BusAddressOverride::set(const std::string& address) {
    // The old value is saved only on the first call, so later calls still restore the value from
    // before the first one.
    if (!active_) {
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        active_ = true;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

NmStandIn::NmStandIn(Daemon daemon) {
    try {
        // Any failure is kept in error_, and python throws that same message later.
        start(daemon);
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

NmStandIn::~NmStandIn() = default;

void NmStandIn::start(Daemon daemon) {
    // toolsMissing_ tells a machine without the tools apart from a start that failed.
    if (::access(kDbusDaemon, X_OK) != 0 || ::access(kPython, X_OK) != 0) {
        toolsMissing_ = true;
        throw std::runtime_error("NmStandIn: dbus-daemon or /usr/bin/python3 is not installed");
    }
    const std::string config = dir_.path() + "/bus.conf";
    {
        std::string text = kBusConfig;
        // @DIR@ is five characters long and is replaced once, so the bus socket is created inside
        // the temporary directory.
        text.replace(text.find("@DIR@"), 5, dir_.path());
        std::ofstream(config) << text;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) throw std::runtime_error("NmStandIn: pipe");
    // The pipe's write end becomes the daemon's stdout, where --print-address writes the bus
    // address. Closing our copy right after lets read return 0 if the daemon exits without
    // printing.
    busDaemon_ =
        Child(spawn({kDbusDaemon, "--config-file=" + config, "--nofork", "--print-address"}, fds[1],
                    dir_.path() + "/dbus-daemon.log"));
    ::close(fds[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusStartMs);
    // Reads until a newline arrives, the time runs out or the pipe closes. Each poll waits only
    // for the time left, for example 4200 ms after 800 ms have passed.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // Only the first line is taken as the address.
    address_ = trimmed(line.substr(0, line.find('\n')));
    if (address_.empty())
        throw std::runtime_error("NmStandIn: dbus-daemon gave no address: " +
                                 readFile(dir_.path() + "/dbus-daemon.log"));
    // The mock spawned below inherits this variable through environ, so its --system bus is this
    // one.
    env_.set(address_);
    // With Absent the bus runs with no NetworkManager name on it.
    if (daemon == Daemon::Absent) return;

    mock_ = Child(spawn({kPython, "-m", "dbusmock", "--template", "networkmanager", "--system"}, -1,
                        dir_.path() + "/dbusmock.log"));
    // A separate python run polls the bus for the name, because spawn returns right after fork,
    // before the mock has registered.
    const int pid = spawn({kPython, "-c", kWaitForDaemon, address_}, -1, dir_.path() + "/wait.log");
    const int rc = waitFor(pid);
    if (rc == 3) {
        toolsMissing_ = true;
        throw std::runtime_error("NmStandIn: python3-dbusmock is not installed");
    }
    // Any other non-zero code, including 4 and -1, is reported with the mock's log.
    if (rc != 0)
        throw std::runtime_error("NmStandIn: the NetworkManager mock did not start: " +
                                 readFile(dir_.path() + "/dbusmock.log"));
}

std::string NmStandIn::python(const std::string& body, const std::vector<std::string>& args) const {
    // After a failed start, every helper call throws the same stored message.
    if (!ok()) throw std::runtime_error(error_);
    // With -c, Python sets sys.argv[0] to '-c', so address_ becomes sys.argv[1] and the caller's
    // args follow, as the prelude expects.
    std::vector<std::string> argv{kPython, "-c", std::string(kPrelude) + body, address_};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) throw std::runtime_error("NmStandIn: pipe");
    const std::string errors = dir_.path() + "/helper.log";
    std::error_code ignored;
    // The log is removed first, so a failure message holds only this run's stderr.
    std::filesystem::remove(errors, ignored);
    int pid = -1;
    try {
        pid = spawn(argv, fds[1], errors);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads until end-of-file, which comes once the script exits because our write end was closed
    // just before; EINTR retries the read.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    // A non-zero exit throws with the script's stderr, such as a Python traceback.
    if (waitFor(pid) != 0) throw std::runtime_error("NmStandIn: " + readFile(errors));
    return trimmed(out);
}

std::string NmStandIn::addWifiDevice(const std::string& interfaceName) {
    // Prints the new device's object path, passing args[0] as both of the first two arguments.
    return python("print(mock().AddWiFiDevice(args[0], args[0], 30))", {interfaceName});
}

std::string NmStandIn::addAccessPoint(const std::string& device, const std::string& name,
                                      const std::string& ssid, int strength, Security security) {
    // Any Security value other than Wep or Wpa2Psk maps to "open".
    const char* kind = security == Security::Wep       ? "wep"
                       : security == Security::Wpa2Psk ? "wpa2psk"
                                                       : "open";
    return python(kAddAccessPoint, {device, name, ssid, std::to_string(strength), kind});
}

NmStandIn::ActiveConnection NmStandIn::addActiveWifiConnection(const std::string& device,
                                                               const std::string& name,
                                                               const std::string& ssid,
                                                               const std::string& ipv4Method) {
    const auto j =
        nlohmann::json::parse(python(kAddActiveConnection, {device, name, ssid, ipv4Method}));
    // at throws when the script's JSON lacks one of the keys.
    return {j.at("path"), j.at("connection"), j.at("uuid")};
}

void NmStandIn::setIp4Config(const std::string& device, const std::string& address, int prefix,
                             const std::string& gateway, const std::vector<std::string>& dns,
                             bool legacyNameservers) {
    // The legacy flag travels as "1" or "0", and the dns entries follow it as args[5:].
    std::vector<std::string> args{device, address, std::to_string(prefix), gateway,
                                  legacyNameservers ? "1" : "0"};
    args.insert(args.end(), dns.begin(), dns.end());
    python(kSetIp4Config, args);
}

void NmStandIn::setScanBehaviour(const std::string& device, ScanBehaviour behaviour) {
    switch (behaviour) {
        // Template runs no script and keeps the mock template's own scan behaviour.
        case ScanBehaviour::Template:
            return;
        case ScanBehaviour::LastScanMoves:
            python(kSetScanBehaviour, {device, "moves"});
            return;
        case ScanBehaviour::LastScanStays:
            python(kSetScanBehaviour, {device, "stays"});
            return;
        case ScanBehaviour::Refused:
            python(kSetScanBehaviour, {device, "refused"});
            return;
    }
}

nlohmann::json NmStandIn::connections() const {
    return nlohmann::json::parse(python(kConnections, {}));
}

nlohmann::json NmStandIn::activeConnections() const {
    return nlohmann::json::parse(python(kActiveConnections, {}));
}

// The result is empty when the device has no active connection.
std::string NmStandIn::deviceConnection(const std::string& device) const {
    return python(kDeviceConnection, {device});
}

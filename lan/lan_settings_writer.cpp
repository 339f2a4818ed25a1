/*
 * Sends an edited settings record back to the module over one CommandChannel: it connects to the
 * job's address and MAC, logs in, then walks kRows in order and sends each row whose condition
 * sends() finds true for the record. A failed row, meaning no reply or a reply without its
 * "S<code>OK" acknowledgement, beeps and pauses but never ends the walk. Only the last counted row
 * sent decides the result. "$SYCR" follows the last row.
 */
#include "lan/lan_settings_writer.h"

#include <array>
#include <cstdio>

namespace {

// When a row is sent.
enum class When {
    Always,
    Delimiter,   // OD character 1
    Timeout,     // OD character 2
    Length,      // OD character 3
    StaticLa,    // LA switch on and static IP
    WindowSize,  // the module knows GLW
    // OM begins with "TS"; Client means "TC" and Udp means "UD".
    Server,
    // The timeout rows also need OC to begin with "TO".
    ServerTimeout,
    Client,
    ClientTimeout,
    ClientDns,    // client with DNS settings
    ClientDnsOn,  // ... and DNS on
    ClientNoDns,  // client, not as the row above
    Udp,
    IpFilter,
    NewPassword,
};

struct SetRow {
    const char* progress;
    const char* code;  // "BN": "$SBN" + value, acknowledged by "SBNOK"
    LanField field;
    When when;
    bool counted;  // the result is that of the last counted row sent
};

// Table order is send order. OM can match only one mode, so at most one of the Server, Client and
// Udp groups is sent. VPNew is always sent and counted, so every walk that reaches it sets the
// result.
constexpr std::array<SetRow, 27> kRows{{
    {"set BN information...%d/%d", "BN", LanField::BN, When::Always, false},
    {"set OS information...%d/%d", "OS", LanField::OS, When::Delimiter, false},
    {"set OT information...%d/%d", "OT", LanField::OT, When::Timeout, false},
    {"set OL information...%d/%d", "OL", LanField::OL, When::Length, false},
    {"set LI information...%d/%d", "LI", LanField::LI, When::Always, false},
    {"set LN information...%d/%d", "LN", LanField::LN, When::Always, false},
    {"set LG information...%d/%d", "LG", LanField::LG, When::Always, false},
    {"set LC information...%d/%d", "LC", LanField::LC, When::Always, false},
    {"set LA information...%d/%d", "LA", LanField::LA, When::StaticLa, false},
    {"set LW information...%d/%d", "LW", LanField::LW, When::WindowSize, false},
    // The Basic Settings page's listen port, always; in TCP Server mode the
    // server panel's port follows.
    {"set VP information...%d/%d", "VP", LanField::VPNew, When::Always, true},
    {"set VP information...%d/%d", "VP", LanField::VP, When::Server, false},
    {"set OC information...%d/%d", "OC", LanField::OC, When::Server, true},
    {"set OU information...%d/%d", "OU", LanField::OU, When::ServerTimeout, true},
    {"set OC information...%d/%d", "OC", LanField::OC, When::Client, false},
    {"set OU information...%d/%d", "OU", LanField::OU, When::ClientTimeout, false},
    {"set CP information...%d/%d", "CP", LanField::CP, When::Client, false},
    {"set CC information...%d/%d", "CC", LanField::CC, When::Client, false},
    {"set CE information...%d/%d", "CE", LanField::CE, When::ClientDns, false},
    {"set CS information...%d/%d", "CS", LanField::CS, When::ClientDnsOn, false},
    {"set CN information...%d/%d", "CN", LanField::CN, When::ClientDnsOn, true},
    {"set CI information...%d/%d", "CI", LanField::CI, When::ClientNoDns, true},
    {"set UP information...%d/%d", "UP", LanField::UP, When::Udp, false},
    {"set UL information...%d/%d", "UL", LanField::UL, When::Udp, false},
    {"set UI information...%d/%d", "UI", LanField::UI, When::Udp, true},
    {"set OI information...%d/%d", "OI", LanField::OI, When::IpFilter, true},
    {"set BP information...%d/%d", "BP", LanField::BP, When::NewPassword, true},
}};

// False when the text is too short, so an empty OD sends none of OS, OT and OL.
bool charIs(const std::string& text, std::size_t at, char c) {
    return text.size() > at && text[at] == c;
}

// Takes the mode from the first two characters of OM and the timeout from the first two of OC.
// Example: OD "101" sends OS and OL but not OT. With OM "TC", CEflag set and CE "1", the rows CE,
// CS and CN go but CI does not; with CE "0", CE and CI go.
bool sends(const SetRow& row, const LanSettings& r, bool laEnabled) {
    const std::string od = r.get(LanField::OD);
    const std::string om = r.get(LanField::OM).substr(0, 2);
    const bool server = om == "TS", client = om == "TC", udp = om == "UD";
    const bool timeout = r.get(LanField::OC).substr(0, 2) == "TO";
    const bool dnsOn = client && r.flag(LanField::CEflag) && r.get(LanField::CE) == "1";
    switch (row.when) {
        case When::Always:
            return true;
        case When::Delimiter:
            return charIs(od, 0, '1');
        case When::Timeout:
            return charIs(od, 1, '1');
        case When::Length:
            return charIs(od, 2, '1');
        case When::StaticLa:
            // LA goes only when the job enables it and LC is exactly "0".
            return laEnabled && r.get(LanField::LC) == "0";
        case When::WindowSize:
            return r.flag(LanField::LWflag);
        case When::Server:
            return server;
        case When::ServerTimeout:
            return server && timeout;
        case When::Client:
            return client;
        case When::ClientTimeout:
            return client && timeout;
        case When::ClientDns:
            return client && r.flag(LanField::CEflag);
        case When::ClientDnsOn:
            return dnsOn;
        case When::ClientNoDns:
            return client && !dnsOn;
        case When::Udp:
            return udp;
        case When::IpFilter:
            return r.get(LanField::OF) == "1";
        case When::NewPassword:
            return r.flag(LanField::BPflag);
    }
    return false;
}

}  // namespace

LanSettingsWriter::LanSettingsWriter(const HostAddressTable& hostIp, NetRoutes& routes,
                                     DeviceJob job, LanSettings record, const XteaKey& key,
                                     LanTiming timing)
    : hostIp_(hostIp),
      routes_(routes),
      job_(std::move(job)),
      record_(record),
      key_(key),
      timing_(timing) {}

// Advances and closes the progress window whatever write returned, then maps a status of 0 or more
// to Ok.
LanWriteResult LanSettingsWriter::run(WorkerContext& ctx) {
    const int result = write(ctx);
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return lanWriteResult(result);
}

int LanSettingsWriter::write(WorkerContext& ctx) {
    CommandChannel channel(ChannelUser::Write, hostIp_, routes_, ctx, timing_);
    const int connected = channel.connectToDevice(job_.ipText, job_.macText);
    if (connected != 0) return connected;

    // The total is the reader's step count, not the number of rows this record sends, so the
    // numbers shown stay below it. 100 / 35 and 100 / 36 both give a starting position of 2.
    const int total = job_.laEnabled ? 36 : 35;
    ctx.progress.position(100 / total);
    // The login uses the password stored in the record, not the job's.
    const int login = channel.login(record_.get(LanField::password), key_);
    if (login != 0) return login;

    int result = 0;
    int number = 0;
    for (const SetRow& row : kRows) {
        if (!sends(row, record_, job_.laEnabled)) continue;
        char text[64];
        // number counts only the rows that are sent, so the steps shown have no gaps.
        std::snprintf(text, sizeof text, row.progress, ++number, total);
        ctx.progress.message(text);
        ctx.progress.step();
        // A stop returns -2 before this row goes out and without sending "$SYCR".
        if (ctx.stopRequested()) return -2;

        // Values go on the wire exactly as stored; an empty new password is
        // the bare "$SBP".
        const std::string command = std::string("$S") + row.code + record_.get(row.field) + "\r\n";
        const int rc = channel.sendCommand(command);
        const std::string ack = std::string("S") + row.code + "OK";
        if (rc < 1 || channel.reply().compare(0, ack.size(), ack) != 0) {
            ctx.beep();
            stoppableWait(ctx.stop, timing_.failedPause);
        }
        // rc is the channel's status, the reply length when answered. So an answered counted row
        // gives Ok even when its acknowledgement was wrong, and a later counted row overwrites an
        // earlier failure.
        if (row.counted) result = rc;
    }
    // The module restarts with the new settings; its answer does not matter.
    channel.sendCommand("$SYCR\r\n");
    channel.close();
    return result;
}

#include "lan/lan_settings_reader.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "net/clock.h"

namespace {

// How a reply is judged.
enum class Check {
    ReplyAndCode,   // no reply and a reply with another code both fail
    ReplyThenCode,  // no reply fails; the code alone decides between value and default
    ReplyOnly,      // any reply will do
};

// Where the value goes besides (or instead of) its field.
enum class Target { Field, ModelName, ModelText, WebFlag, WindowSize, Dns, DebugShown };

struct GetRow {
    const char* progress;
    const char* code;
    Check check;
    LanField field;
    Target target;
    const char* fallback;  // stored when the code is wrong (ReplyThenCode rows)
    int step;              // shown step number; after the LA row: added to k
    bool afterLa;
    bool laOnly;
};

// The reading, in the order the module expects it. The same $GVP is sent
// twice: its first answer is the port of the Basic Settings page, the second
// the TCP Server listen port.
constexpr std::array<GetRow, 26> kRows{{
    {"get BN information...%d/%d", "GBN", Check::ReplyAndCode, LanField::BN, Target::ModelName,
     nullptr, 1, false, false},
    {"get BM information...%d/%d", "GBM", Check::ReplyAndCode, LanField::BN, Target::ModelText,
     nullptr, 1, false, false},
    {"get BV information...%d/%d", "GBV", Check::ReplyAndCode, LanField::BV, Target::Field, nullptr,
     2, false, false},
    {"get VP new information...%d/%d", "GVP", Check::ReplyThenCode, LanField::VPNew, Target::Field,
     "9100", 3, false, false},
    {"get BI information...%d/%d", "GBI", Check::ReplyOnly, LanField::BN, Target::WebFlag, nullptr,
     4, false, false},
    {"get SB information...%d/%d", "GSB", Check::ReplyAndCode, LanField::SB, Target::Field, nullptr,
     5, false, false},
    {"get SP information...%d/%d", "GSP", Check::ReplyThenCode, LanField::SP, Target::Field, "111",
     6, false, false},
    {"get LI information...%d/%d", "GLI", Check::ReplyAndCode, LanField::LI, Target::Field, nullptr,
     7, false, false},
    {"get LN information...%d/%d", "GLN", Check::ReplyAndCode, LanField::LN, Target::Field, nullptr,
     8, false, false},
    {"get LG information...%d/%d", "GLG", Check::ReplyAndCode, LanField::LG, Target::Field, nullptr,
     9, false, false},
    {"get LC information...%d/%d", "GLC", Check::ReplyAndCode, LanField::LC, Target::Field, nullptr,
     10, false, false},
    {"get LA information...%d/%d", "GLA", Check::ReplyAndCode, LanField::LA, Target::DebugShown,
     nullptr, 11, false, true},
    {"get LW information...%d/%d", "GLW", Check::ReplyThenCode, LanField::LW, Target::WindowSize,
     "", 1, true, false},
    {"get LM information...%d/%d", "GLM", Check::ReplyAndCode, LanField::LM, Target::Field, nullptr,
     2, true, false},
    {"get LS information...%d/%d", "GLS", Check::ReplyAndCode, LanField::LS, Target::Field, nullptr,
     3, true, false},
    {"get OP information...%d/%d", "GOP", Check::ReplyThenCode, LanField::OP, Target::Field, "1100",
     4, true, false},
    {"get VP information...%d/%d", "GVP", Check::ReplyThenCode, LanField::VP, Target::Field, "4000",
     5, true, false},
    {"get CI information...%d/%d", "GCI", Check::ReplyThenCode, LanField::CI, Target::Field,
     "0.0.0.0", 6, true, false},
    {"get CP information...%d/%d", "GCP", Check::ReplyThenCode, LanField::CP, Target::Field, "4000",
     7, true, false},
    {"get CC information...%d/%d", "GCC", Check::ReplyThenCode, LanField::CC, Target::Field, "0", 8,
     true, false},
    {"get UP information...%d/%d", "GUP", Check::ReplyThenCode, LanField::UP, Target::Field, "0", 9,
     true, false},
    {"get UI information...%d/%d", "GUI", Check::ReplyThenCode, LanField::UI, Target::Field,
     "0.0.0.0", 10, true, false},
    {"get UL information...%d/%d", "GUL", Check::ReplyThenCode, LanField::UL, Target::Field, "0",
     11, true, false},
    {"get CE information...%d/%d", "GCE", Check::ReplyThenCode, LanField::CE, Target::Dns, "0", 12,
     true, false},
    {"get CS information...%d[1]/%d", "GCS", Check::ReplyAndCode, LanField::CS, Target::Field,
     nullptr, 12, true, false},
    {"get CN information...%d[2]/%d", "GCN", Check::ReplyAndCode, LanField::CN, Target::Field,
     nullptr, 12, true, false},
}};

constexpr const char* kDebugCaptionLa = "sw";

}  // namespace

LanSettingsReader::LanSettingsReader(const HostAddressTable& hostIp, NetRoutes& routes,
                                     DeviceJob job, LanReading& reading, const XteaKey& key,
                                     LanTiming timing)
    : hostIp_(hostIp),
      routes_(routes),
      job_(std::move(job)),
      record_(reading.settings),
      reading_(reading),
      key_(key),
      timing_(timing) {}

LanReadResult LanSettingsReader::run(WorkerContext& ctx) {
    ctx.trace(" in TCPcmdgetThread at %ld \n", monotonicSeconds());
    const int result = connectAndRead(ctx);
    ctx.trace(" GetDeviceInfo=%d \n", result);
    ctx.progress.stepBy(1000);
    ctx.progress.close();
    return lanReadResult(result);
}

int LanSettingsReader::connectAndRead(WorkerContext& ctx) {
    ctx.trace(" in GetDeviceInfo at %ld \n", monotonicSeconds());
    CommandChannel channel(ChannelUser::Read, hostIp_, routes_, ctx, timing_);
    const int connected = channel.connectToDevice(job_.ipText, job_.macText);
    ctx.trace(" ConnectToDevice=%d \n", connected);
    if (connected != 0) return connected;
    const int result = readSettings(ctx, channel);
    channel.close();
    return result;
}

int LanSettingsReader::readSettings(WorkerContext& ctx, CommandChannel& channel) {
    ctx.trace(" in getInfo at %ld \n", monotonicSeconds());
    stoppableWait(ctx.stop, timing_.readStart);
    const int total = job_.laEnabled ? 36 : 35;
    ctx.progress.position(100 / total);

    const int login = channel.login(job_.password, key_);
    if (login != 0) return login;

    const int k = job_.laEnabled ? 11 : 10;
    int result = 0;
    for (const GetRow& row : kRows) {
        if (row.laOnly && !job_.laEnabled) continue;
        char text[64];
        std::snprintf(text, sizeof text, row.progress, row.afterLa ? k + row.step : row.step,
                      total);
        ctx.progress.message(text);
        ctx.progress.step();
        if (ctx.stopRequested()) return -2;

        const std::string command = std::string("$") + row.code + "\r\n";
        result = channel.sendCommand(command);
        const std::string& reply = channel.reply();
        const bool answered = result >= 1;
        // Only a reply to this command counts: the reply area still holds the
        // previous answer when this one failed.
        const bool coded = answered && reply.rfind(row.code, 0) == 0;
        const std::string_view value =
            reply.size() > 3 ? std::string_view(reply).substr(3) : std::string_view();

        const bool failed = !answered || (row.check == Check::ReplyAndCode && !coded);
        if (failed) {
            // The LA query is a known gap of some modules: in debug mode it is
            // not worth a beep.
            if (!(row.target == Target::DebugShown && job_.debug)) ctx.beep();
            stoppableWait(ctx.stop, timing_.failedPause);
        }

        switch (row.check) {
            case Check::ReplyOnly:
                record_.setFlag(LanField::webFlag, answered && reply.rfind("GBIWE", 0) == 0);
                break;
            case Check::ReplyAndCode:
                if (row.target == Target::ModelText) {
                    reading_.setModelText(failed ? std::string_view("GBM failed") : value);
                } else if (!failed) {
                    record_.storeReply(row.field, value);
                    if (row.target == Target::DebugShown && job_.debug)
                        ctx.boxes.show(kDebugCaptionLa, reply, BoxIcon::None, BoxButtons::Ok);
                } else if (row.target == Target::ModelName) {
                    reading_.setModelText("GBN failed");
                }
                // A failed field stays empty: a reply that carried another code,
                // or the previous command's reply still in the reply area, is
                // not this field's value.
                break;
            case Check::ReplyThenCode:
                if (coded) {
                    record_.storeReply(row.field, value);
                } else {
                    record_.storeReply(row.field, row.fallback);
                }
                if (row.target == Target::WindowSize) record_.setFlag(LanField::LWflag, coded);
                if (row.target == Target::Dns) {
                    record_.setFlag(LanField::CEflag, coded);
                    // Without DNS settings the module knows neither GCS nor GCN.
                    if (!coded) return result;
                }
                break;
        }
    }
    return result;
}

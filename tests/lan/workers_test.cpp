// The LAN workers against a simulated module: the exact command streams, the
// stored values, and the failures.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "lan/lan_rebooter.h"
#include "lan/lan_settings_reader.h"
#include "lan/lan_settings_writer.h"
#include "shell/switches.h"
#include "shell/trace_log.h"
#include "tests/lan/lan_lab_fixture.h"
#include "tests/test_worker_context.h"

namespace {

using Log = std::vector<std::string>;

// read and write each build a fresh host table and job from the lab, apply laEnabled, run the
// worker with the shared context and return resultNumber of its result, so cases compare plain
// numbers such as -2 or -4.
class LanWorkers : public ::testing::Test {
  protected:
    // The results' documented numbers, so a table of cases reads like the trace.
    int read(LanLab& l, LanReading& out, const std::string& password = "") {
        HostAddressTable hosts = l.hostTable();
        DeviceJob job = l.job(password);
        // laEnabled is copied into every job this fixture builds; a test that clears it affects
        // every later read in that test.
        job.laEnabled = laEnabled;
        LanSettingsReader reader(hosts, l.routes, job, out, kTestKey, l.timing);
        return resultNumber(reader.run(tc.ctx));
    }
    int write(LanLab& l, const LanSettings& record) {
        HostAddressTable hosts = l.hostTable();
        DeviceJob job = l.job();
        job.laEnabled = laEnabled;
        LanSettingsWriter writer(hosts, l.routes, job, record, kTestKey, l.timing);
        return resultNumber(writer.run(tc.ctx));
    }

    // Collects beeps and progress texts across every call in a test; nothing resets them
    // automatically, so a loop over cases resets beeps itself.
    TestWorkerContext tc;
    bool laEnabled = true;  // the -o switch
};

// Builds an expected module log: the login "$LOG" first, then each code as "$" + code + CRLF;
// gets({"GBN"}) gives {"$LOG\r\n", "$GBN\r\n"}.
Log gets(std::initializer_list<const char*> codes) {
    Log out{"$LOG\r\n"};
    for (const char* c : codes) out.push_back(std::string("$") + c + "\r\n");
    return out;
}

// 26 queries in the order the reader sends them; GVP appears twice, once after GBV and once after
// GOP.
const Log kFullRead = gets({"GBN", "GBM", "GBV", "GVP", "GBI", "GSB", "GSP", "GLI", "GLN",
                            "GLG", "GLC", "GLA", "GLW", "GLM", "GLS", "GOP", "GVP", "GCI",
                            "GCP", "GCC", "GUP", "GUI", "GUL", "GCE", "GCS", "GCN"});

TEST_F(LanWorkers, ReadingSendsEveryCommandInOrderAndFillsTheRecord) {
    LanLab l;
    LanReading r;
    const int rc = read(l, r);
    EXPECT_GE(rc, 0);
    // The whole log is compared, so an extra, missing or reordered query fails here.
    EXPECT_EQ(l.module->log(), kFullRead);
    const LanSettings& s = r.settings;
    EXPECT_EQ(s.get(LanField::BN), "Kitchen");
    EXPECT_EQ(r.modelText, "QX-5100LAN");
    EXPECT_EQ(s.get(LanField::LI), kModuleIp);
    EXPECT_EQ(s.get(LanField::LM), kModuleMac);
    // GOP's value spills from OP into OM: characters 11 and 12 are the mode.
    EXPECT_EQ(s.get(LanField::OP), "1101000000");
    EXPECT_EQ(s.get(LanField::OM), "TS");
    EXPECT_TRUE(s.flag(LanField::LWflag));
    EXPECT_TRUE(s.flag(LanField::CEflag));
    EXPECT_TRUE(s.flag(LanField::webFlag));
    EXPECT_EQ(s.get(LanField::LA), "1");
    EXPECT_EQ(tc.beeps, 0);
    // Progress texts carry the step number and the total.
    const auto texts = tc.progress.messages();
    // The texts are searched rather than compared in full, so only these two entries are pinned.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "get LA information...11/36"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "get CN information...23[2]/36"), texts.end());
}

TEST_F(LanWorkers, WithoutLaTheQueryIsLeftOutAndStepsShift) {
    // Without LA the GLA query is left out; the step that was 11 of 36 becomes LW's, and the total
    // drops to 35.
    laEnabled = false;
    LanLab l;
    LanReading r;
    EXPECT_GE(read(l, r), 0);
    Log expected = kFullRead;
    // GLA occurs once in kFullRead, so erasing the first match removes it.
    expected.erase(std::find(expected.begin(), expected.end(), "$GLA\r\n"));
    EXPECT_EQ(l.module->log(), expected);
    const auto texts = tc.progress.messages();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "get LW information...11/35"), texts.end());
}

TEST_F(LanWorkers, OptionalCodesTheModuleLacks) {
    // The module's store lacks five codes, which the reading handles in different ways.
    auto store = LanLab::defaultStore();
    store.erase("LW");
    store.erase("CE");
    store.erase("CS");
    store.erase("CN");
    store.erase("BI");
    LanLab l(store);
    LanReading r;
    const int rc = read(l, r);
    // The reading ends with GCE's exchange: a reply, without its code, which
    // does not make the reading fail.
    EXPECT_EQ(rc, resultNumber(LanReadResult::Ok));
    // Dropping the last two entries removes GCS and GCN: once GCE comes back without its code, the
    // reading sends nothing more.
    Log expected(kFullRead.begin(), kFullRead.end() - 2);
    EXPECT_EQ(l.module->log(), expected);
    EXPECT_FALSE(r.settings.flag(LanField::LWflag));
    EXPECT_EQ(r.settings.get(LanField::LW), "");
    EXPECT_FALSE(r.settings.flag(LanField::CEflag));
    // A missing LW leaves the field empty, while a missing CE leaves "0".
    EXPECT_EQ(r.settings.get(LanField::CE), "0");
    EXPECT_FALSE(r.settings.flag(LanField::webFlag));
    EXPECT_EQ(tc.beeps, 0);  // answered, only without the code
}

TEST_F(LanWorkers, FailuresOfSingleCommands) {
    // One faulted command per case; `stored` is what the field holds afterwards, and `beeps` says
    // whether any beep is expected.
    struct Case {
        const char* name;
        std::string code;
        devsim::ReplyFault fault;
        int result;  // expected worker result; 1 = any success
        LanField field;
        std::string stored;
        bool beeps;  // a missing reply or, where the code is checked, a wrong one
    };
    using K = devsim::ReplyFault::Kind;
    const Case cases[] = {
        // The last command malformed: the reading ends with -2 and nothing opens.
        {"GCN malformed", "GCN", {K::NoPercent}, -2, LanField::CN, "", true},
        {"GCE malformed", "GCE", {K::NoCrLf}, -2, LanField::CE, "0", true},
        // A wrong code: failed, beeped, the field stays empty (not another reply's value).
        {"GLI wrong code", "GLI", {K::WrongCode, {}, "GLN"}, 1, LanField::LI, "", true},
        // "Reply, then code" rows take their default; only a missing reply beeps.
        {"GVP wrong code", "GVP", {K::WrongCode, {}, "GZZ"}, 1, LanField::VP, "4000", false},
        {"GOP silent", "GOP", {K::Silent}, 1, LanField::OP, "1100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::LanFaults faults;
        // Only this case's code is faulted, in a fresh lab.
        faults.byCode[c.code] = c.fault;
        LanLab l(LanLab::defaultStore(), "", faults);
        // tc is shared by every iteration, so beeps from an earlier case would otherwise leak into
        // this one.
        tc.beeps = 0;
        LanReading r;
        const int rc = read(l, r);
        // Cases marked 1 accept any non-negative result; the others expect the exact failure
        // number.
        if (c.result == 1)
            EXPECT_GE(rc, 0);
        else
            EXPECT_EQ(rc, c.result);
        EXPECT_EQ(r.settings.get(c.field), c.stored);
        EXPECT_EQ(tc.beeps > 0, c.beeps);
    }
}

TEST_F(LanWorkers, AFailedCommandNeverTakesThePreviousReplyAsItsOwn) {
    // The connection drops at the second $GVP, right after the first one was
    // answered: the reply area still holds "GVP9100", which carries the right
    // code but answers the other query. The field takes its default instead.
    const auto second = std::find(std::find(kFullRead.begin(), kFullRead.end(), "$GVP\r\n") + 1,
                                  kFullRead.end(), "$GVP\r\n");
    ASSERT_NE(second, kFullRead.end());
    devsim::LanFaults faults;
    // The second $GVP's offset in the log (which starts with $LOG), plus one.
    faults.closeAtCommand = static_cast<int>(second - kFullRead.begin()) + 1;
    LanLab l(LanLab::defaultStore(), "", faults);
    LanReading r;
    // The result is not checked; only the stored fields matter here.
    read(l, r);
    // The first GVP's own answer 9100 is kept as VPNew, while VP falls back to its default 4000.
    EXPECT_EQ(r.settings.get(LanField::VPNew), "9100");
    EXPECT_EQ(r.settings.get(LanField::VP), "4000");
}

TEST_F(LanWorkers, ASlowAnswerGetsTheCommandAgain) {
    devsim::LanFaults faults;
    // Later than one wait (100 ms at this scale), sooner than two.
    faults.byCode["GBN"] = {devsim::ReplyFault::Kind::Delay, std::chrono::milliseconds(150), "", 1};
    LanLab l(LanLab::defaultStore(), "", faults);
    LanReading r;
    EXPECT_GE(read(l, r), 0);
    const Log log = l.module->log();
    ASSERT_GE(log.size(), 3u);
    // The log's first two queries after the login are both GBN: the slow command was sent again.
    EXPECT_EQ(log[1], "$GBN\r\n");
    EXPECT_EQ(log[2], "$GBN\r\n");
    EXPECT_EQ(r.settings.get(LanField::BN), "Kitchen");
    // The second answer to the repeated command costs the next command at most
    // (when it arrives during that command's wait); the reading does not stay
    // one reply behind.
    EXPECT_LE(tc.beeps, 1);
    // Later fields still get their own values, so the reading has caught up with the replies.
    EXPECT_EQ(r.settings.get(LanField::BV), "2.04");
    EXPECT_EQ(r.settings.get(LanField::LI), kModuleIp);
}

TEST_F(LanWorkers, LoginWithPasswordAndRefusals) {
    LanLab l(LanLab::defaultStore(), "s3cret");
    LanReading r;
    // A wrong password gives -4, and the log shows that nothing was sent after the login.
    EXPECT_EQ(read(l, r, "wrong"), -4);
    EXPECT_EQ(l.module->log(), (Log{loginCommand("wrong", kTestKey)}));
    EXPECT_GE(read(l, r, "s3cret"), 0);
    EXPECT_EQ(r.settings.get(LanField::BN), "Kitchen");

    // Reboot: refused -> -5 and no "$SYCR"; right password -> "$SYCR".
    HostAddressTable hosts = l.hostTable();
    // A refused login also stops the reboot: LoginRefused, and no control command reaches the
    // module.
    EXPECT_EQ(LanRebooter(hosts, l.routes, l.job("wrong"), kTestKey, l.timing).run(tc.ctx),
              LanRebootResult::LoginRefused);
    EXPECT_TRUE(l.module->controls().empty());
    EXPECT_EQ(LanRebooter(hosts, l.routes, l.job("s3cret"), kTestKey, l.timing).run(tc.ctx),
              LanRebootResult::Ok);
    // The right password ends with "$SYCR", which the module records as its only control.
    EXPECT_EQ(l.module->log().back(), "$SYCR\r\n");
    EXPECT_EQ(l.module->controls(), std::vector<std::string>{"SYCR"});
}

TEST_F(LanWorkers, ConnectionFailures) {
    LanLab l;
    HostAddressTable hosts = l.hostTable();
    // An unspecified, non-numeric or empty address: the reader reports ConnectionFailed, while the
    // rebooter reports NoAddress.
    for (const char* ip : {"0.0.0.0", "printer", ""}) {
        DeviceJob job = l.job();
        job.ipText = ip;
        LanReading r;
        EXPECT_EQ(LanSettingsReader(hosts, l.routes, job, r, kTestKey, l.timing).run(tc.ctx),
                  LanReadResult::ConnectionFailed)
            << ip;
        EXPECT_EQ(LanRebooter(hosts, l.routes, job, kTestKey, l.timing).run(tc.ctx),
                  LanRebootResult::NoAddress)
            << ip;
    }
    // Nobody at that address: reading -1, reboot -3.
    DeviceJob nobody = l.job();
    // A valid address where no module listens: the reader still reports ConnectionFailed, while
    // the rebooter reports NotReached.
    nobody.ipText = "198.51.100.99";
    LanReading r;
    EXPECT_EQ(LanSettingsReader(hosts, l.routes, nobody, r, kTestKey, l.timing).run(tc.ctx),
              LanReadResult::ConnectionFailed);
    EXPECT_EQ(LanRebooter(hosts, l.routes, nobody, kTestKey, l.timing).run(tc.ctx),
              LanRebootResult::NotReached);
    // None of these attempts reached the lab module.
    EXPECT_TRUE(l.module->log().empty());
}

// The writing: which commands each record produces.
struct WriteCase {
    const char* name;
    void (*edit)(LanSettings&);
    Log commands;  // between the login and "$SYCR"
};

// TCP Server mode ("TS") with the LW and CE flags set and LC "0"; each case changes only what it
// needs.
LanSettings baseRecord() {
    LanSettings s;
    s.set(LanField::BN, "Kitchen");
    s.set(LanField::OD, "000");
    s.set(LanField::LI, kModuleIp);
    s.set(LanField::LN, "255.255.255.0");
    s.set(LanField::LG, "198.51.100.254");
    s.set(LanField::LC, "0");
    s.set(LanField::LA, "1");
    s.set(LanField::LW, "3");
    s.setFlag(LanField::LWflag, true);
    s.set(LanField::VPNew, "9100");
    s.set(LanField::VP, "4000");
    s.set(LanField::OM, "TS");
    s.set(LanField::OC, "AC");
    s.set(LanField::OU, "0");
    s.set(LanField::CP, "9101");
    s.set(LanField::CC, "0");
    s.set(LanField::CI, "203.0.113.9");
    s.set(LanField::CE, "1");
    s.setFlag(LanField::CEflag, true);
    s.set(LanField::CS, "192.0.2.53,192.0.2.54");
    s.set(LanField::CN, "host.example");
    s.set(LanField::UP, "7000");
    s.set(LanField::UL, "7001");
    s.set(LanField::UI, "203.0.113.7");
    s.set(LanField::OF, "0");
    return s;
}

// The base record's network commands; the SLI line expects kModuleIp to be 198.51.100.40.
const Log kNetwork{"$SBNKitchen\r\n",
                   "$SLI198.51.100.40\r\n",
                   "$SLN255.255.255.0\r\n",
                   "$SLG198.51.100.254\r\n",
                   "$SLC0\r\n",
                   "$SLA1\r\n",
                   "$SLW3\r\n"};

// Puts kNetwork before the mode-specific commands in `rest`.
Log withNetwork(Log rest) {
    Log out = kNetwork;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST_F(LanWorkers, WritingSendsTheCommandsTheRecordCallsFor) {
    const WriteCase cases[] = {
        {"TCP Server", [](LanSettings&) {},
         withNetwork({"$SVP9100\r\n", "$SVP4000\r\n", "$SOCAC\r\n"})},
        {"TCP Server with time-out",
         [](LanSettings& s) {
             // With OC "TO", SOU and its time-out follow SOC.
             s.set(LanField::OC, "TO");
             s.set(LanField::OU, "3000");
         },
         withNetwork({"$SVP9100\r\n", "$SVP4000\r\n", "$SOCTO\r\n", "$SOU3000\r\n"})},
        {"TCP Client, DNS on", [](LanSettings& s) { s.set(LanField::OM, "TC"); },
         withNetwork({"$SVP9100\r\n", "$SOCAC\r\n", "$SCP9101\r\n", "$SCC0\r\n", "$SCE1\r\n",
                      "$SCS192.0.2.53,192.0.2.54\r\n", "$SCNhost.example\r\n"})},
        {"TCP Client, DNS off",
         [](LanSettings& s) {
             s.set(LanField::OM, "TC");
             // CE "0" sends SCE0 and then SCI instead of the DNS servers and name.
             s.set(LanField::CE, "0");
         },
         withNetwork({"$SVP9100\r\n", "$SOCAC\r\n", "$SCP9101\r\n", "$SCC0\r\n", "$SCE0\r\n",
                      "$SCI203.0.113.9\r\n"})},
        {"TCP Client, module without DNS",
         [](LanSettings& s) {
             s.set(LanField::OM, "TC");
             // With the CE flag cleared, SCE is left out entirely and only SCI follows SCC.
             s.setFlag(LanField::CEflag, false);
         },
         withNetwork(
             {"$SVP9100\r\n", "$SOCAC\r\n", "$SCP9101\r\n", "$SCC0\r\n", "$SCI203.0.113.9\r\n"})},
        {"UDP", [](LanSettings& s) { s.set(LanField::OM, "UD"); },
         withNetwork({"$SVP9100\r\n", "$SUP7000\r\n", "$SUL7001\r\n", "$SUI203.0.113.7\r\n"})},
        {"no mode, IP filter, empty new password",
         [](LanSettings& s) {
             s.set(LanField::OM, "");
             // OF "1" adds SOI with the range; the BP flag set without a BP value gives a bare
             // "$SBP".
             s.set(LanField::OF, "1");
             s.set(LanField::OI, "198.51.100.10:198.51.100.20");
             s.setFlag(LanField::BPflag, true);
         },
         withNetwork({"$SVP9100\r\n", "$SOI198.51.100.10:198.51.100.20\r\n", "$SBP\r\n"})},
        {"DHCP, no window size, delimiters and packing",
         [](LanSettings& s) {
             // Here LC "1" and the cleared LW flag together give a list without SLA or SLW; SLC
             // carries 1.
             s.set(LanField::LC, "1");
             s.setFlag(LanField::LWflag, false);
             // OD "111" sends SOS, SOT and SOL right after SBN; the next case's "100" sends only
             // SOS.
             s.set(LanField::OD, "111");
             s.set(LanField::OS, "0D0A");
             s.set(LanField::OT, "200");
             s.set(LanField::OL, "1024");
             s.set(LanField::OM, "");
         },
         {"$SBNKitchen\r\n", "$SOS0D0A\r\n", "$SOT200\r\n", "$SOL1024\r\n", "$SLI198.51.100.40\r\n",
          "$SLN255.255.255.0\r\n", "$SLG198.51.100.254\r\n", "$SLC1\r\n", "$SVP9100\r\n"}},
        {"one-byte delimiter",
         [](LanSettings& s) {
             s.set(LanField::OD, "100");
             s.set(LanField::OS, "0D");
             s.set(LanField::OM, "");
         },
         {"$SBNKitchen\r\n", "$SOS0D\r\n", "$SLI198.51.100.40\r\n", "$SLN255.255.255.0\r\n",
          "$SLG198.51.100.254\r\n", "$SLC0\r\n", "$SLA1\r\n", "$SLW3\r\n", "$SVP9100\r\n"}},
    };
    // A fresh lab per case; beeps are never reset in this loop, so a beep in any case also fails
    // every later one.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        LanLab l;
        LanSettings record = baseRecord();
        c.edit(record);
        EXPECT_GE(write(l, record), 0);
        Log expected{"$LOG\r\n"};
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        // Every write that gets past the login ends with "$SYCR".
        expected.push_back("$SYCR\r\n");
        EXPECT_EQ(l.module->log(), expected);
        EXPECT_EQ(tc.beeps, 0);
    }
}

TEST_F(LanWorkers, WritingResultIsTheLastCountedCommand) {
    devsim::LanFaults faults;
    // Every SVP reply comes back malformed in all three blocks that use these faults.
    faults.byCode["SVP"] = {devsim::ReplyFault::Kind::NoPercent};
    {
        // TS: the counted OC answers well after the failed VP.
        LanLab l(LanLab::defaultStore(), "", faults);
        // In TS mode SOC comes after the failed SVPs and is answered, so the result is
        // non-negative and the module still gets SYCR.
        EXPECT_GE(write(l, baseRecord()), 0);
        EXPECT_EQ(l.module->controls(), std::vector<std::string>{"SYCR"});
    }
    {
        // No mode: the failed first VP is the last counted command.
        LanLab l(LanLab::defaultStore(), "", faults);
        LanSettings record = baseRecord();
        record.set(LanField::OM, "");
        // With no mode, the first SVP is the last counted command, so its failure (-2) becomes the
        // result; SYCR is still sent.
        EXPECT_EQ(write(l, record), -2);
        EXPECT_EQ(l.module->controls(), std::vector<std::string>{"SYCR"});
    }
    {
        devsim::LanFaults refuse;
        // A refused login gives -4, and the log holds only the login.
        refuse.refuseLogin = true;
        LanLab l(LanLab::defaultStore(), "", refuse);
        EXPECT_EQ(write(l, baseRecord()), -4);
        EXPECT_EQ(l.module->log().size(), 1u);
    }
}

TEST_F(LanWorkers, TraceLinesWhenTheTraceLogIsOpen) {
    // The process id keeps the file name from clashing with other runs.
    const std::string path =
        ::testing::TempDir() + "mgr-trace-" + std::to_string(getpid()) + ".log";
    // Creates the file empty before TraceLog opens it.
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    TraceLog log;
    ASSERT_TRUE(log.open({path}));
    // The workers trace through the context, and the routes write network lines to the same sink.
    tc.ctx.traceLog = &log;
    std::size_t moduleCommands = 0;
    {
        LanLab l;
        NetRoutes routes({false, {}, log.sink()});
        HostAddressTable hosts = l.hostTable();
        LanReading r;
        EXPECT_EQ(LanSettingsReader(hosts, routes, l.job(), r, kTestKey, l.timing).run(tc.ctx),
                  LanReadResult::Ok);
        EXPECT_EQ(LanRebooter(hosts, routes, l.job(), kTestKey, l.timing).run(tc.ctx),
                  LanRebootResult::Ok);
        moduleCommands = l.module->log().size();
    }
    log.close();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(path.c_str());

    // Index of the first line starting with `prefix`, or -1 when there is none.
    auto position = [&](const std::string& prefix) {
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    };
    // The workers' steps are traced in the order they run, the reading's
    // before the reboot's, each with its outcome.
    const char* const order[] = {" in TCPcmdgetThread at ",
                                 " in GetDeviceInfo at ",
                                 " in ConnectToDevice at ",
                                 " selectIPint=",
                                 " ret1=0 ",
                                 " ret2=0 ",
                                 " in connectTo at ",
                                 " connetTo=0 ",
                                 " ConnectToDevice=0 ",
                                 " in getInfo at ",
                                 " in cmdprocess at ",
                                 " GetDeviceInfo=",
                                 " in rebootThread at ",
                                 " in rebootExecute at ",
                                 " in rebootProcess at ",
                                 " err1=0 ",
                                 " err2=0 ",
                                 " ret=0 ",
                                 " in sendCmd at "};
    // Each step must start a line after the previous step's first line; a missing step gives -1
    // and fails EXPECT_GT.
    int last = -1;
    for (const char* step : order) {
        const int at = position(step);
        EXPECT_GT(at, last) << "'" << step << "' missing or out of order";
        last = std::max(last, at);
    }
    // A successful reading traces the last reply's length, never a failure code.
    ASSERT_GE(position(" GetDeviceInfo="), 0);
    // " GetDeviceInfo=" is 15 characters, so substr(15) leaves the number that stoi parses.
    EXPECT_GE(std::stoi(lines[static_cast<std::size_t>(position(" GetDeviceInfo="))].substr(15)),
              0);
    // One " in cmdprocess" per command the module received, the login included.
    const auto commands = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind(" in cmdprocess at ", 0) == 0;
    });
    // The count must match the module's log exactly, login included.
    EXPECT_EQ(static_cast<std::size_t>(commands), moduleCommands);
    // The time is whole seconds of the monotonic clock.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only lines starting with " in " that contain " at " are checked; stol reads the seconds
    // after " at ", which must not exceed the current monotonic time.
    for (const std::string& l : lines) {
        const auto at = l.find(" at ");
        if (l.rfind(" in ", 0) == 0 && at != std::string::npos) {
            EXPECT_LE(std::stol(l.substr(at + 4)), now.tv_sec) << l;
        }
    }
}

}  // namespace

// Cost of turning one discovery datagram into a DeviceInfo, per program: the
// classification (where the program has one) plus the parse. A broadcast
// search handles at most a few hundred replies, so this is a sanity check that
// parsing never matters next to the 2-second receive waits.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "discovery/discovery_protocol.h"
#include "tests/discovery/record_fixtures.h"

namespace {

using F = RecordField;
using namespace fixtures;

// Each benchmark builds its datagram once, before the timed loop, so only classification and
// parsing are measured.
ModuleRecord newRecord() {
    return newLayoutRecord("1.3.3", "00:11:22:33:44:55");
}

// One classify of the framed record, then a parse into a fresh DeviceInfo for every iteration.
void BM_MgrFramedRecord(benchmark::State& state) {
    const std::vector<std::uint8_t> d = framed(newRecord());
    ReplyClassifier replies(Deliverable::mgr);
    for (auto _ : state) {
        const Classified c = replies.classify(d);
        DeviceInfo s;
        benchmark::DoNotOptimize(parseResponse(Deliverable::mgr, c.record, kSender, s));
        // Passing both the result and the DeviceInfo keeps the compiler from dropping the parse as
        // unused.
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MgrFramedRecord);

// Each iteration classifies the version answer and then the framed record as its follow-up on the
// same classifier, so the time covers both datagrams.
void BM_KT41VersionAnswerAndRecord(benchmark::State& state) {
    const std::vector<std::uint8_t> answer = versionAnswer(7);
    const std::vector<std::uint8_t> d = framed(newRecord());
    ReplyClassifier replies(Deliverable::KT41WMgr);
    for (auto _ : state) {
        replies.classify(answer);
        const Classified c = replies.classifyFollowUp(d);
        DeviceInfo s;
        benchmark::DoNotOptimize(parseResponse(Deliverable::KT41WMgr, c.record, kSender, s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_KT41VersionAnswerAndRecord);

void BM_QX41Record(benchmark::State& state) {
    const ModuleRecord r =
        makeRecord(kQX41RecordLayouts[0], {{F::ModelName, "RV_WIFI_PRINTER"},
                                           {F::DeviceName, "Bar"},
                                           {F::MacAddress, "00:11:22:33:44:77"},
                                           {F::IPAddress, "10.1.1.1"},
                                           {F::TcpPort, "9100"},
                                           {F::UdpPort, "5000"},
                                           {F::IPMode, "STATIC"},
                                           {F::WifiMode, "Infra"},
                                           {F::AuthMode, "WPAPSK"},
                                           {F::EncryType, "TKIP"},
                                           {F::SSID, "back-office"},
                                           {F::WPAPSK, "another pre-shared key"}});
    // bytes() gives the record unframed, unlike framed() in the two benchmarks above.
    const std::vector<std::uint8_t> d = bytes(r);
    ReplyClassifier replies(Deliverable::QX41WMgr);
    for (auto _ : state) {
        const Classified c = replies.classify(d);
        DeviceInfo s;
        benchmark::DoNotOptimize(parseResponse(Deliverable::QX41WMgr, c.record, kSender, s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_QX41Record);

// The LAN reply goes straight to parseLanResponse, with no classifier step.
void BM_LanReply(benchmark::State& state) {
    std::vector<std::uint8_t> d{0xAA, 0x01, 0x06, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x02, 0x02,
                                0x10, 0x20, 0x03, 0x04, 1,    2,    3,    4,    0x08, 0x01, 0x01,
                                0x0A, 0x02, 0x0A, 0x42, 0x0B, 0x01, 0x01, 0x07, 0x0C};
    // The name's characters are appended with no terminator, and one final byte follows them.
    for (char ch : std::string_view("Kitchen LAN1")) d.push_back(static_cast<std::uint8_t>(ch));
    d.push_back(0x55);
    for (auto _ : state) {
        LanDeviceInfo s;
        benchmark::DoNotOptimize(parseLanResponse(d, kSender, s));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LanReply);

}  // namespace

BENCHMARK_MAIN();

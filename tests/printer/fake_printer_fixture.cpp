/*
 * Scripts a printer transport in memory: answer and answerRaw queue replies under the exact
 * command bytes, send records each write and remembers it, and receive pops the next reply queued
 * for that last write. Open results come from a queue that falls back to Opened once empty.
 */
#include "tests/printer/fake_printer_fixture.h"

#include <algorithm>

Bytes bytesOf(std::initializer_list<int> head, std::string_view text) {
    Bytes b;
    for (int v : head) b.push_back(static_cast<std::uint8_t>(v));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

void FakePrinter::answer(const Bytes& command, std::string_view text) {
    Bytes b{0x5F};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    answerRaw(command, b);
}

void FakePrinter::answerRaw(const Bytes& command, const Bytes& bytes) {
    script_[command].push_back(bytes);
}

TransportOpen FakePrinter::open() {
    events.push_back("open");
    if (openResults.empty()) return TransportOpen::Opened;
    const TransportOpen r = openResults.front();
    openResults.pop_front();
    return r;
}

bool FakePrinter::send(std::span<const std::uint8_t> bytes) {
    events.push_back("send");
    sent.emplace_back(bytes.begin(), bytes.end());
    last_ = sent.back();
    return true;
}

// The failing receive is matched against readLengths before its length is pushed, so it leaves no
// entry there. A reply longer than maxBytes is cut and a shorter one or none leaves zeros. Lookup
// is by the exact bytes sent, so a command with extra bytes gets silence.
std::optional<std::vector<std::uint8_t>> FakePrinter::receive(std::size_t maxBytes,
                                                              std::chrono::milliseconds) {
    events.push_back("receive");
    if (failReceiveAt && *failReceiveAt == readLengths.size()) return std::nullopt;
    readLengths.push_back(maxBytes);
    Bytes out(maxBytes, 0);
    auto it = script_.find(last_);
    if (it != script_.end() && !it->second.empty()) {
        const Bytes a = it->second.front();
        it->second.pop_front();
        std::copy_n(a.begin(), std::min(a.size(), maxBytes), out.begin());
    }
    return out;
}

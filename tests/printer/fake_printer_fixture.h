#pragma once
// An in-memory printer for the sequence tests: records every open, close and
// write, and answers each query from a script, zero-filled to the length read
// as the USB channel does. A command without a scripted answer gets silence.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer_transport.h"

using Bytes = std::vector<std::uint8_t>;

// The command bytes followed by `text` (and nothing else).
Bytes bytesOf(std::initializer_list<int> head, std::string_view text = {});

class FakePrinter : public PrinterTransport {
  public:
    // The answer to the next query of `command`: "_" + text + 0. Answers of one
    // command are given in the order they were scripted.
    void answer(const Bytes& command, std::string_view text);
    void answerRaw(const Bytes& command, const Bytes& bytes);

    TransportOpen open() override;
    void close() override { events.push_back("close"); }
    std::string openMessage() const override { return {}; }
    bool send(std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> receive(std::size_t maxBytes,
                                                     std::chrono::milliseconds wait) override;
    bool reopensBetweenBlocks() const override { return reopens; }

    bool reopens = true;
    std::deque<TransportOpen> openResults;     // then Opened
    std::optional<std::size_t> failReceiveAt;  // 0-based receive that fails

    std::vector<Bytes> sent;
    std::vector<std::size_t> readLengths;
    std::vector<std::string> events;  // "open", "close", "send", "receive"

  private:
    std::map<Bytes, std::deque<Bytes>> script_;
    Bytes last_;
};

/*
 * Changes the printer's interface mode through its SW1 switches. switchToEthernet opens the
 * transport and unlocks the printer. It reads SW1 and, unless SW1 already has the Ethernet
 * setting, writes the new value, locks the printer and sends the restart bytes. Between steps it
 * pauses with waits that a stop request cuts short. printerClassSwitchBytes builds the unlock, set
 * and lock sequence for a single write.
 */
#include "printer/interface_switch.h"

#include <algorithm>

#include "net/stop_wait.h"
#include "printer/printer_answer.h"
#include "printer/printer_commands.h"
#include "printer/printer_tables.h"

bool offersEthernetSwitch(std::string_view selectedModel) {
    // Only the start of the model name is compared, so any model sharing one of these two prefixes
    // qualifies.
    return selectedModel.starts_with("QX3100X") || selectedModel.starts_with("QX5400");
}

std::string_view ethernetSwitchStatusLine(EthernetSwitchResult r) {
    switch (r) {
        case EthernetSwitchResult::Switched:
            return kSwitchedToEthernet;
        case EthernetSwitchResult::AlreadyEthernet:
            return kAlreadyEthernet;
        // Every result other than the two successes, including PrinterAbsent and Stopped, gives
        // the failure line.
        default:
            return kSwitchFailed;
    }
}

EthernetSwitchResult switchToEthernet(PrinterTransport& transport, const PrinterTiming& timing,
                                      std::stop_token stop) {
    if (transport.open() != TransportOpen::Opened) return EthernetSwitchResult::PrinterAbsent;
    TransportCloser closer(transport);
    // pause returns false once a stop is requested, even for a zero pause, and the caller then
    // returns Stopped without sending anything more.
    const auto pause = [&](std::chrono::milliseconds ms) {
        if (ms.count() > 0) stoppableWait(stop, ms);
        return !stop.stop_requested();
    };
    const auto send = [&](std::span<const std::uint8_t> bytes) { return transport.send(bytes); };

    if (!send(kUnlockCommand)) return EthernetSwitchResult::ExchangeFailed;
    if (!pause(timing.ethernetAfterUnlock)) return EthernetSwitchResult::Stopped;
    if (!send(readValueCommand(ValueCode::Switch1))) return EthernetSwitchResult::ExchangeFailed;
    if (!pause(timing.ethernetPause)) return EthernetSwitchResult::Stopped;
    // The reply is read only after the pause, with the length that the value table gives for SW1.
    const auto bytes =
        transport.receive(valueCodeRow(ValueCode::Switch1).readLength, timing.answerWait);
    if (!bytes) return EthernetSwitchResult::ExchangeFailed;
    // Without a valid SW1 there are no six switches to keep: writing would
    // set them from nothing.
    const auto sw1 = switchBankValue(parsePrinterAnswer(*bytes));
    if (!sw1) return EthernetSwitchResult::InvalidAnswer;
    // Nothing is written when switch 5 is already off and switch 4 is already on.
    if (switchPosition(*sw1, 5) == SwitchPosition::Off &&
        switchPosition(*sw1, 4) == SwitchPosition::On)
        return EthernetSwitchResult::AlreadyEthernet;

    // The new value keeps the other bits from the read: SW1 of 255 becomes 247 (0x08 cleared, 0x10
    // already set), and 0 becomes 16.
    if (!send(setValueCommand(ValueCode::Switch1, ethernetSwitch1(*sw1))))
        return EthernetSwitchResult::ExchangeFailed;
    if (!pause(timing.ethernetPause)) return EthernetSwitchResult::Stopped;
    if (!send(kLockCommand)) return EthernetSwitchResult::ExchangeFailed;
    if (!pause(timing.ethernetPause)) return EthernetSwitchResult::Stopped;
    // No reply is awaited after the restart bytes; sending them counts as Switched.
    if (!send(kEthernetRestartBytes)) return EthernetSwitchResult::ExchangeFailed;
    return EthernetSwitchResult::Switched;
}

std::string comPortName(int number) {
    return "COM" + std::to_string(number);
}

std::array<std::uint8_t, 20> printerClassSwitchBytes() {
    std::array<std::uint8_t, 20> bytes{};
    // copy returns the end of what it wrote, so each part starts directly after the one before it.
    auto out = std::copy(kUnlockCommand.begin(), kUnlockCommand.end(), bytes.begin());
    // This set command carries its own terminating zero and no padding.
    constexpr std::array<std::uint8_t, 8> setAllOff{
        kGs, 0x67, kSetValueFunction, static_cast<std::uint8_t>(ValueCode::Switch1), '2', '5',
        '5', 0x00};
    out = std::copy(setAllOff.begin(), setAllOff.end(), out);
    std::copy(kLockCommand.begin(), kLockCommand.end(), out);
    return bytes;
}

#pragma once
// Changing the printer's interface mode through its switches: to Ethernet
// (SW1-5 "OFF", SW1-4 "ON", then the printer restarts), to the USB printer
// class from virtual-COM mode (SW1 to 255 over the COM port), and back to
// virtual COM (a choice the user then writes).

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "printer/printer_timing.h"
#include "printer/printer_transport.h"

// ---- Ethernet -----------------------------------------------------------------

// Only these models have an Ethernet interface to switch to.
bool offersEthernetSwitch(std::string_view selectedModel);

enum class EthernetSwitchResult {
    Switched,         // the printer restarts and beeps
    AlreadyEthernet,  // SW1-5 "OFF" and SW1-4 "ON" already; nothing written
    PrinterAbsent,
    InvalidAnswer,  // SW1 could not be read; nothing is written
    ExchangeFailed,
    Stopped,
};
inline constexpr std::array<std::string_view, 6> kEthernetSwitchMessages{
    "switched to Ethernet",
    "already switched to Ethernet",
    "no supported USB printer is attached",
    "the printer gave no valid SW1 value",
    "the printer failed during the exchange",
    "stopped",
};
constexpr std::string_view ethernetSwitchMessage(EthernetSwitchResult r) {
    return kEthernetSwitchMessages[static_cast<std::size_t>(r)];
}

inline constexpr std::string_view kSwitchFailed = "Switch FAILED";
inline constexpr std::string_view kAlreadyEthernet = "It has been switched to Ethernet";
inline constexpr std::string_view kSwitchedToEthernet = "Switch to Ethernet, please wait to reset.";
// Information box shown before kSwitchedToEthernet.
inline constexpr std::string_view kWaitForBeep = "Please wait the beep!";
std::string_view ethernetSwitchStatusLine(EthernetSwitchResult r);

// SW1 with SW1-5 "OFF" and SW1-4 "ON", the other six switches kept.
constexpr std::uint8_t ethernetSwitch1(std::uint8_t sw1) {
    return static_cast<std::uint8_t>((sw1 | 0x10) & ~0x08);
}

// After the new SW1 is locked in: unlock, GS g 8 0x34 without a value, lock,
// in one write; the printer then restarts.
inline constexpr std::array<std::uint8_t, 16> kEthernetRestartBytes{
    0x1D, 0x67, 0x75, 0x6E, 0x6C, 0x00, 0x1D, 0x67, 0x38, 0x34, 0x1D, 0x67, 0x6C, 0x63, 0x6B, 0x00};

EthernetSwitchResult switchToEthernet(PrinterTransport& transport, const PrinterTiming& timing,
                                      std::stop_token stop = {});

// ---- Printer class (over the virtual COM port) ---------------------------------

// The printer in virtual-COM mode listens on a serial port at this speed,
// with DTR and RTS on.
inline constexpr int kPrinterClassBaudRate = 115200;
inline constexpr int kComPortCount = 24;  // the list offers "COM1" to "COM24"
std::string comPortName(int number);

// Unlock, set SW1 to 255 (every switch "OFF": printer class), lock; sent in
// one write.
std::array<std::uint8_t, 20> printerClassSwitchBytes();

inline constexpr std::string_view kSwitchToPrinterClassOk = "Switch to Printer Class OK";
inline constexpr std::string_view kSwitchToPrinterClassFail = "Switch to Printer Class FAIL";

// ---- Captions and virtual COM ---------------------------------------------------

inline constexpr std::string_view kPrinterClassCaption = "SWITCH Printer Class";
inline constexpr std::string_view kVirtualComCaption = "SWITCH VirtualCOM";
inline constexpr std::string_view kEthernetCaption = "SWITCH ETHERNET";
inline constexpr std::string_view kComPortLabel = "COMPORT";
// After chooseVirtualCom (printer_settings.h).
inline constexpr std::string_view kPleaseClickWrite = "Please click \"WRITE SW SWITCH\"";

#pragma once
// A module's serial loader played on the master side of a pty: it prints its
// menu, answers "U" with "Downloading", receives XMODEM (checksum mode) and
// records every block, and can misbehave in the ways a loader does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeLoaderScript {
    enum class Start { Nak, AskCrc };  // AskCrc: sends "C" and never NAK
    bool offersUpdate = true;          // the menu names "Update"
    Start start = Start::Nak;
    bool nakEveryBlock = false;               // answers every block with NAK
    std::chrono::milliseconds nakDelay{150};  // before the first NAK, then between them
};

class FakeLoader {
  public:
    FakeLoader(int masterFd, FakeLoaderScript script) : fd_(masterFd), script_(script) {}
    ~FakeLoader() { finish(); }

    // Prints the menu and runs the loader on a thread of its own.
    void start();
    // Ends the thread; the records below are stable afterwards.
    void finish();

    struct Record {
        std::string received;             // every byte from the PC
        std::vector<std::uint8_t> image;  // data of the accepted blocks
        int transmissionsOfBlock1 = 0;
        int blocks = 0;     // blocks received, resent ones included
        int badBlocks = 0;  // wrong checksum or number
        bool gotEot = false;
        bool gotFinalKey = false;  // "U" after the transfer
    };
    Record record() const {
        std::lock_guard lock(mutex_);
        return record_;
    }

  private:
    void run(std::stop_token stop);
    int readByte(std::chrono::milliseconds wait, const std::stop_token& stop);
    void put(const std::string& bytes);
    void receive(const std::stop_token& stop);

    int fd_;
    FakeLoaderScript script_;
    mutable std::mutex mutex_;
    Record record_;
    std::jthread thread_;
};

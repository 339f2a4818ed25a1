#pragma once
// A LAN module's command port 5001 played in a lab namespace, for the
// firmware upgrade: answers "$LOG" as told, starts the serial loader on
// "$SYCS" (answering "%SYCSOK") and records every connection and command.
// Every other command gets "%ERR".

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "net/unique_fd.h"

class FakeCommandPort {
  public:
    FakeCommandPort(bool acceptsLogin, std::function<void()> startLoader);

    // In the module's namespace, before the PC's side runs. Throws when the
    // port cannot be taken.
    void listen();

    // One connection after another, until the lab goes.
    void serve(const std::stop_token& stop);

    std::vector<std::string> commands() const;
    int connections() const { return connections_; }
    // The PC closed a connection.
    bool peerClosed() const { return peerClosed_; }

  private:
    void talk(int conn, const std::stop_token& stop);

    bool acceptsLogin_;
    std::function<void()> startLoader_;
    UniqueFd listener_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::atomic<int> connections_{0};
    std::atomic<bool> peerClosed_{false};
    std::vector<UniqueFd> held_;  // serving thread only
};

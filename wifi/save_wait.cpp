#include "wifi/save_wait.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 4> kWaitingTexts{"Waiting.", "Waiting..", "Waiting...",
                                                        "Waiting...."};

}  // namespace

SaveWaitKind saveWaitKindFor(Deliverable program) {
    return program == Deliverable::QX41WMgr ? SaveWaitKind::LegacyReadBack
                                            : SaveWaitKind::FramedReply;
}

std::string_view waitingText(int counter) {
    const int r = ((counter % 4) + 4) % 4;
    return kWaitingTexts[static_cast<std::size_t>(r)];
}

// The buttons and timer as the state has them; the message is added by the caller.
SaveWaitStep SaveWait::view() const {
    SaveWaitStep s;
    switch (state_) {
        case SaveWaitState::Idle:
            break;
        case SaveWaitState::WaitingForReply:
        case SaveWaitState::WaitingAfterAcceptance:
            s.buttonsEnabled = false;
            s.abortEnabled = false;
            s.timerRunning = true;
            break;
        case SaveWaitState::Finished:
            // After a save the window is only closed.
            s.buttonsEnabled = false;
            s.abortEnabled = true;
            s.abortCaption = "Exit";
            break;
    }
    return s;
}

SaveWaitStep SaveWait::start() {
    ++saveNumber_;
    counter_ = 0;
    reply_.reset();
    readBackSent_ = false;
    moduleAnswered_ = false;
    lastMessage_.clear();
    state_ = kind_ == SaveWaitKind::FramedReply ? SaveWaitState::WaitingForReply
                                                : SaveWaitState::WaitingAfterAcceptance;
    SaveWaitStep s = view();
    s.message = std::string(kind_ == SaveWaitKind::FramedReply ? kSending : kWaitingStart);
    return s;
}

SaveWaitStep SaveWait::sendFailed() {
    state_ = SaveWaitState::Idle;
    counter_ = 0;
    reply_.reset();
    lastMessage_ = kSaveSendFailed;
    SaveWaitStep s = view();
    s.message = lastMessage_;
    return s;
}

bool SaveWait::onDatagram(std::span<const std::uint8_t> datagram) {
    if (kind_ == SaveWaitKind::FramedReply) {
        // Only the first reply of a save counts; nothing counts outside a wait.
        if (state_ != SaveWaitState::WaitingForReply || reply_) return false;
        reply_ = parseSettingsWriteReply(datagram);
        return reply_.has_value();
    }
    if (state_ != SaveWaitState::WaitingAfterAcceptance || !readBackSent_ || moduleAnswered_)
        return false;
    // The sender was checked by the endpoint: any record it sends back now is
    // the read-back's answer.
    moduleAnswered_ = parseModuleAnswer(datagram, 0).kind == ModuleAnswerKind::LegacyRecord;
    return moduleAnswered_;
}

SaveWaitStep SaveWait::onTick() {
    if (!waiting()) return view();

    if (state_ == SaveWaitState::WaitingForReply) {
        if (!reply_) {
            ++counter_;
            if (counter_ < kNoResponseTick) return view();
            counter_ = 0;
            state_ = SaveWaitState::Idle;
            lastMessage_ = kSaveNoResponse;
            SaveWaitStep s = view();
            s.message = lastMessage_;
            return s;
        }
        if (reply_->status != WriteStatus::Accepted) {
            counter_ = 0;
            state_ = SaveWaitState::Finished;
            lastMessage_ = writeStatusMessage(reply_->status);
            SaveWaitStep s = view();
            s.message = lastMessage_;
            return s;
        }
        // Accepted: the module restarts with the new settings; the wait goes on
        // from the counter the unanswered ticks have reached.
        state_ = SaveWaitState::WaitingAfterAcceptance;
    }

    if (counter_ < kWaitTicks) {
        ++counter_;
        SaveWaitStep s = view();
        s.message = std::string(waitingText(counter_));
        if (kind_ == SaveWaitKind::LegacyReadBack && counter_ == kReadBackTick) {
            s.sendReadBack = true;
            readBackSent_ = true;
        }
        return s;
    }
    counter_ = 0;
    state_ = SaveWaitState::Finished;
    lastMessage_ = kSaveOk;
    SaveWaitStep s = view();
    s.message = lastMessage_;
    return s;
}

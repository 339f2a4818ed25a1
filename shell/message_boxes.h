#pragma once
// Every message box of the programs goes through this service. The windows get
// the Qt implementation (shell/ui/qt_message_boxes.h); tests and mgrctl install a
// recorder or a printer. Conventions:
//   error       caption "Error", warning icon, OK
//   confirm     caption "Confirm", question icon, Yes/No, only Yes proceeds
//   finished    caption "Finished", information icon, OK
//   information caption "Information", information icon, OK

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class BoxIcon { None, Warning, Error, Question, Information };
enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxAnswer { Ok, Cancel, Yes, No };

inline constexpr std::string_view kCaptionError = "Error";
inline constexpr std::string_view kCaptionConfirm = "Confirm";
inline constexpr std::string_view kCaptionFinished = "Finished";
inline constexpr std::string_view kCaptionInformation = "Information";

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer show(std::string_view caption, std::string_view text, BoxIcon icon,
                           BoxButtons buttons) = 0;

    void error(std::string_view text, BoxIcon icon = BoxIcon::Warning) {
        show(kCaptionError, text, icon, BoxButtons::Ok);
    }
    bool confirm(std::string_view text) {
        return show(kCaptionConfirm, text, BoxIcon::Question, BoxButtons::YesNo) == BoxAnswer::Yes;
    }
    void finished(std::string_view text) {
        show(kCaptionFinished, text, BoxIcon::Information, BoxButtons::Ok);
    }
    void information(std::string_view text) {
        show(kCaptionInformation, text, BoxIcon::Information, BoxButtons::Ok);
    }
};

// Records every box and answers from a queue (default: Ok for OK boxes, Yes for
// questions). Safe to call from any thread.
class RecordingMessageBoxes : public MessageBoxes {
  public:
    struct Box {
        std::string caption;
        std::string text;
        BoxIcon icon;
        BoxButtons buttons;
    };

    BoxAnswer show(std::string_view caption, std::string_view text, BoxIcon icon,
                   BoxButtons buttons) override;

    void queueAnswer(BoxAnswer a);
    std::vector<Box> boxes() const;
    std::vector<std::string> texts() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    std::deque<BoxAnswer> answers_;
};

// The process-wide service. Defaults to a recorder until a program installs its
// own; the installed object must outlive every caller.
MessageBoxes& messageBoxes();
void installMessageBoxes(MessageBoxes* boxes);

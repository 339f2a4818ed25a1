#pragma once
// Every file and directory dialog of the programs goes through this service,
// as every message box goes through MessageBoxes. The windows get the Qt
// implementation (shell/ui/qt_file_dialogs.h); tests install the recorder,
// which logs each request and answers from a queue.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One choice of the dialog's type list, e.g. {"*.bin", "*.bin"}.
struct FileFilter {
    std::string description;
    std::string pattern;  // glob patterns separated by blanks
    bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
    enum class Kind { Save, Open, Directory };
    Kind kind = Kind::Save;
    std::string title;
    std::vector<FileFilter> filters;
    // Save: added to a chosen name that has no extension ("bin", no dot).
    std::string defaultSuffix;
    std::string startPath;  // directory or file the dialog opens on; empty: the current one
    bool operator==(const FileDialogRequest&) const = default;
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nullopt when the user cancelled. A save dialog does
    // not ask about an existing file itself: the caller decides what an
    // existing file means.
    virtual std::optional<std::string> choose(const FileDialogRequest& request) = 0;

    std::optional<std::string> saveFile(std::string title, std::vector<FileFilter> filters,
                                        std::string defaultSuffix, std::string startPath = {}) {
        return choose({FileDialogRequest::Kind::Save, std::move(title), std::move(filters),
                       std::move(defaultSuffix), std::move(startPath)});
    }
    std::optional<std::string> openFile(std::string title, std::vector<FileFilter> filters,
                                        std::string startPath = {}) {
        return choose({FileDialogRequest::Kind::Open,
                       std::move(title),
                       std::move(filters),
                       {},
                       std::move(startPath)});
    }
    std::optional<std::string> directory(std::string title, std::string startPath = {}) {
        return choose(
            {FileDialogRequest::Kind::Directory, std::move(title), {}, {}, std::move(startPath)});
    }
};

// Records every request and answers from a queue; with the queue empty the
// answer is a cancel. Safe to call from any thread.
class RecordingFileDialogs : public FileDialogs {
  public:
    std::optional<std::string> choose(const FileDialogRequest& request) override;

    void queueAnswer(std::optional<std::string> path);
    std::vector<FileDialogRequest> requests() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<FileDialogRequest> requests_;
    std::deque<std::optional<std::string>> answers_;
};

// The process-wide service. Defaults to a recorder until a program installs
// its own; the installed object must outlive every caller.
FileDialogs& fileDialogs();
void installFileDialogs(FileDialogs* dialogs);

// The configuration window's web page: converting a directory through the
// page, the checks before a conversion or an upload, the paths every later
// window starts with, and an upload to a module in the lab.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <fstream>

#include "lan/ui/lan_config_window.h"
#include "lan/ui/worker_progress_window.h"
#include "shell/file_dialogs.h"
#include "shell/message_boxes.h"
#include "tests/qtest_support.h"
#include "tests/webimage/tftp_lab_fixture.h"
#include "webimage/web_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = FileDialogRequest::Kind;

// A recorded message box reduced to caption, text and icon; the defaulted == lets whole sequences
// of boxes be compared with QCOMPARE.
struct Shown {
    std::string caption, text;
    BoxIcon icon;
    bool operator==(const Shown&) const = default;
};
// The expected shape of every error report: caption "Error" with the warning icon.
Shown errorBox(std::string_view text) {
    return {"Error", std::string(text), BoxIcon::Warning};
}
// The expected shape of a success report: caption "Finished" with the information icon.
Shown finishedBox(std::string_view text) {
    return {"Finished", std::string(text), BoxIcon::Information};
}
// The question asked before every upload; each test that reaches it queues a Yes or No answer
// before clicking upload.
const Shown kConfirmUpload{"Confirm", std::string(kUploadConfirm), BoxIcon::Question};

// A module that serves web pages, as the reading leaves it.
LanReading webModule(const std::string& ip, const std::string& password = "") {
    // The web flag set below is what makes the window show its web page; the third window in the
    // first test clears it and the tab disappears.
    LanReading r;
    LanSettings& s = r.settings;
    s.set(LanField::LI, ip);
    s.set(LanField::LN, "255.255.255.0");
    s.set(LanField::LG, "0.0.0.0");
    s.set(LanField::LM, kModuleMac);
    s.set(LanField::LC, "0");
    // Given as one GOP-style reply, so storeReply splits it the way the reading does (OP takes the
    // first ten characters, OM the mode "TS") instead of setting each field.
    s.storeReply(LanField::OP, "1101000000TS");
    s.setFlag(LanField::webFlag, true);
    // Empty by default; uploadReachesTheModule passes the lab module's password here, and a wrong
    // one makes the upload's login fail.
    s.set(LanField::password, password);
    r.setModelText("QX-5100LAN");
    return r;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that passes the image checks: the header, then `size` - 128 bytes.
Bytes imageBytes(std::size_t size) {
    // `size` must be at least the header's length, because the copy overwrites the start of the
    // vector with the header.
    Bytes bytes = testBytes(size);
    // The header comes from the default site settings, the same source the window's checks use, so
    // files built here pass them; foreign.anf changes one of these bytes to fail.
    const auto header = webImageHeader(defaultSiteSettings().webHeaderBlock);
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

}  // namespace

namespace QTest {
template <>
char* toString(const std::vector<Shown>& boxes) {
    std::string out;
    for (const Shown& b : boxes) out += "[" + b.caption + "] " + b.text + " | ";
    return qstrdup(out.c_str());
}
}  // namespace QTest

class WebPageTest : public QObject {
    Q_OBJECT

    RecordingMessageBoxes boxes_;
    // Both recorders are installed in init, so no real dialog or box opens; answers are queued in
    // advance and consumed in order.
    RecordingFileDialogs dialogs_;
    // Parent of every window and of settingsProgress_; resetting it in cleanup deletes them all
    // together.
    std::unique_ptr<QWidget> main_;  // stands in for the main window
    SettingsProgressWindow* settingsProgress_ = nullptr;
    // An empty host table, for tests that never reach a real module.
    HostAddressTable noHosts_;
    NetRoutes routes_{{false, {}, {}}};

    QPointer<LanConfigWindow> open(LanReading r, const HostAddressTable& hosts) {
        // Timing scaled to 0.05 keeps every wait short; the same settings progress window is
        // shared by all windows in one test.
        LanWindowHost host{&hosts,
                           &routes_,
                           kTestKey,
                           LanTiming{}.scaled(0.05),
                           settingsProgress_,
                           {},
                           {},
                           {},
                           "QXLanMgr",
                           Switches{},
                           nullptr};
        // QPointer reads as null if the window is deleted, instead of dangling.
        QPointer<LanConfigWindow> w =
            new LanConfigWindow(std::move(host), std::move(r), main_.get());
        // The upload's waits are scaled in the same way as the LAN timing.
        w->setWebUploadTiming(WebUploadTiming{}.scaled(0.05));
        w->show();
        return w;
    }
    // The common case: a web module at kModuleIp with no reachable hosts.
    QPointer<LanConfigWindow> open() { return open(webModule(kModuleIp), noHosts_); }

    // Keeps only caption, text and icon from each recorded box, in the order the boxes were shown.
    std::vector<Shown> shown() const {
        std::vector<Shown> out;
        for (const auto& b : boxes_.boxes()) out.push_back({b.caption, b.text, b.icon});
        return out;
    }
    static QLineEdit* edit(QWidget* w, const char* name) { return child<QLineEdit>(w, name); }
    static void click(QWidget* w, const char* button) { child<QPushButton>(w, button)->click(); }
    static QString qpath(const std::filesystem::path& p) {
        return QString::fromStdString(p.string());
    }

  private slots:
    // Runs before each test. The remembered web paths persist across windows, so they are reset
    // here; otherwise one test's paths would show up in the next.
    void init() {
        boxes_.clear();
        dialogs_.clear();
        installMessageBoxes(&boxes_);
        installFileDialogs(&dialogs_);
        main_ = std::make_unique<QWidget>();
        settingsProgress_ = new SettingsProgressWindow(main_.get());
        rememberedWebPaths() = {};
    }
    // main_ is reset first so the windows are gone before the recorders they report to are
    // uninstalled.
    void cleanup() {
        main_.reset();
        installMessageBoxes(nullptr);
        installFileDialogs(nullptr);
        rememberedWebPaths() = {};
    }

    void convertThroughThePageAndLaterWindowsStartWithThePaths() {
        TempDir files;
        const auto site = files.path() / "site";
        std::filesystem::create_directory(site);
        writeText(site / "index.html", "<html>hello</html>");
        writeText(site / "logo.gif", "GIF89a");
        const auto output = files.path() / "site.anf";

        QPointer<LanConfigWindow> w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The tab is visible because webModule sets the web flag.
        QVERIFY(child<QTabWidget>(w, "pages")
                    ->isTabVisible(
                        child<QTabWidget>(w, "pages")->indexOf(child<QWidget>(w, "webPage"))));
        // Each answer must be queued before the click that opens its dialog, because the dialog
        // takes the next queued answer.
        dialogs_.queueAnswer(site.string());
        click(w, "sourceDirButton");
        dialogs_.queueAnswer(output.string());
        click(w, "outputFileButton");
        click(w, "convertButton");

        // Only the save and open requests carry the *.anf filter; only the save request sets a
        // default suffix, and on this first run the directory chooser has no start path.
        const std::vector<FileFilter> anf{{"*.anf", "*.anf"}};
        const std::vector<FileDialogRequest> asked{
            {Kind::Directory, "Select source directory", {}, {}, ""},
            {Kind::Save, "Save binary file...", anf, "anf", ""},
        };
        QCOMPARE(dialogs_.requests(), asked);
        QCOMPARE(shown(), std::vector<Shown>{finishedBox("Convert finished")});
        // A successful conversion copies the output path into the binary file field, ready for an
        // upload.
        QCOMPARE(edit(w, "binaryFileEdit")->text(), qpath(output));
        const Bytes image = readFileBytes(output);
        QVERIFY(image.size() > kWebImageHeaderSize);
        // The image starts with the signature and holds each file's name, with a leading slash,
        // next to its content.
        QVERIFY(std::equal(kWebImageSignature.begin(), kWebImageSignature.end(), image.begin()));
        const std::string bytes(image.begin(), image.end());
        for (const char* name : {"/index.html", "/logo.gif", "<html>hello</html>", "GIF89a"})
            QVERIFY2(bytes.find(name) != std::string::npos, name);
        auto* progress = w->findChild<UpgradeProgressWindow*>();
        QVERIFY(progress);
        QCOMPARE(progress->findChild<QLabel*>("messageLabel")->text(), QString("Convert..."));
        w->close();

        // A window opened later starts with both paths, and its directory
        // chooser starts at the remembered directory.
        dialogs_.clear();
        QPointer<LanConfigWindow> second = open();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // The second window reads both paths back from rememberedWebPaths; the binary field also
        // starts with the output path.
        QCOMPARE(edit(second, "sourceDirEdit")->text(), qpath(site));
        QCOMPARE(edit(second, "outputFileEdit")->text(), qpath(output));
        QCOMPARE(edit(second, "binaryFileEdit")->text(), qpath(output));
        click(second, "sourceDirButton");  // cancelled: the field stays
        dialogs_.queueAnswer((files.path() / "other.anf").string());
        click(second, "binaryFileButton");
        const std::vector<FileDialogRequest> askedAgain{
            {Kind::Directory, "Select source directory", {}, {}, site.string()},
            {Kind::Open, "Open binary file...", anf, {}, ""},
        };
        QCOMPARE(dialogs_.requests(), askedAgain);
        QCOMPARE(edit(second, "sourceDirEdit")->text(), qpath(site));
        QCOMPARE(edit(second, "binaryFileEdit")->text(), qpath(files.path() / "other.anf"));
        second->close();

        // A module without web pages has no web page.
        LanReading plain = webModule(kModuleIp);
        plain.settings.setFlag(LanField::webFlag, false);
        QPointer<LanConfigWindow> third = open(plain, noHosts_);
        QVERIFY(QTest::qWaitForWindowExposed(third));
        auto* tabs = child<QTabWidget>(third, "pages");
        QVERIFY(!tabs->isTabVisible(tabs->indexOf(child<QWidget>(third, "webPage"))));
        third->close();
    }

    // What each check refuses, what a failed conversion reports, and that
    // nothing refused is remembered.
    void checksAndFailuresShowTheirMessages() {
        // page.html is present but index.html is not, so the only conversion that passes every
        // check fails at the index lookup.
        TempDir files;
        const auto site = files.path() / "site";
        std::filesystem::create_directory(site);
        writeText(site / "page.html", "no index here");
        const auto dir = site.string();
        // 127 bytes is one byte short of the 128-byte header, and it is a file rather than a
        // directory, so it fails both as a source and as an image.
        writeFileBytes(files.path() / "short.anf", Bytes(127, 0x55));
        Bytes foreign = imageBytes(600);
        // Byte 127 is the last header byte, so the size checks pass but the header no longer
        // matches.
        foreign[127] = 0;
        writeFileBytes(files.path() / "foreign.anf", foreign);
        const std::string out = (files.path() / "out.anf").string();

        struct ConvertCase {
            std::string source, output, message;
            bool remembered;
        };
        // Source checks: empty, nonexistent, or a plain file. Output checks: empty, ".ANF" in
        // upper case (the extension check is case-sensitive), or a different suffix. Only the last
        // case passes every check, and only it remembers its source directory even though the
        // conversion then fails.
        const ConvertCase converts[] = {
            {"", out, "invalid source directory", false},
            {(files.path() / "missing").string(), out, "invalid source directory", false},
            {(files.path() / "short.anf").string(), out, "invalid source directory", false},
            {dir, "", "invalid output file", false},
            {dir, (files.path() / "out.ANF").string(), "invalid output file", false},
            {dir, out + ".bak", "invalid output file", false},
            {dir, out, "index.html not found", true},
        };
        for (const ConvertCase& c : converts) {
            boxes_.clear();
            // Cleared per case so a remembered value can only come from that case.
            rememberedWebPaths() = {};
            QPointer<LanConfigWindow> w = open();
            edit(w, "sourceDirEdit")->setText(QString::fromStdString(c.source));
            edit(w, "outputFileEdit")->setText(QString::fromStdString(c.output));
            // A sentinel that shows a refused or failed conversion leaves the binary field alone.
            edit(w, "binaryFileEdit")->setText("before");
            click(w, "convertButton");
            const std::string name = c.source + " -> " + c.output;
            QVERIFY2(shown() == std::vector<Shown>{errorBox(c.message)}, name.c_str());
            QCOMPARE(edit(w, "binaryFileEdit")->text(), QString("before"));
            QCOMPARE(rememberedWebPaths().sourceDir,
                     c.remembered ? QString::fromStdString(c.source) : QString());
            w->close();
        }

        struct UploadCase {
            std::string path;
            std::vector<Shown> boxes;
        };
        // Blank path, missing file, a file too short to hold the header, and an unrecognised
        // header each give their own single error box.
        const std::vector<UploadCase> uploads{
            {"", {errorBox("file can't be blank")}},
            {(files.path() / "none.anf").string(), {errorBox("file isn't exists")}},
            {(files.path() / "short.anf").string(), {errorBox("read file failed")}},
            {(files.path() / "foreign.anf").string(), {errorBox("file can't be recognised")}},
        };
        for (const UploadCase& c : uploads) {
            boxes_.clear();
            rememberedWebPaths() = {};
            QPointer<LanConfigWindow> w = open();
            edit(w, "binaryFileEdit")->setText(QString::fromStdString(c.path));
            click(w, "uploadButton");
            QVERIFY2(shown() == c.boxes, c.path.c_str());
            // Nothing is remembered for a refused upload; only the accepted upload in
            // uploadReachesTheModule sets outputFile.
            QCOMPARE(rememberedWebPaths().outputFile, QString());
            w->close();
        }

        // An image that passes, answered No: nothing more happens.
        boxes_.clear();
        const auto good = files.path() / "good.anf";
        writeFileBytes(good, imageBytes(600));
        QPointer<LanConfigWindow> w = open();
        edit(w, "binaryFileEdit")->setText(qpath(good));
        // With No, the confirm box is the only box shown and no progress window is created.
        boxes_.queueAnswer(BoxAnswer::No);
        click(w, "uploadButton");
        QCOMPARE(shown(), std::vector<Shown>{kConfirmUpload});
        QVERIFY(!w->findChild<UpgradeProgressWindow*>());
        w->close();
    }

    void uploadReachesTheModule() {
        // Skips the test when the environment cannot run the TFTP server.
        if (const std::string why = TftpdServer::unavailableReason(); !why.empty())
            QSKIP(why.c_str());
        TftpLab l;
        // The module's command server requires "s3cret", and the TFTP server receives the uploaded
        // file.
        devsim::LanModuleServer& module = l.startCommandServer("s3cret");
        TftpdServer server(l, true);
        TempDir files;
        const auto path = files.path() / "site.anf";
        const Bytes image = imageBytes(10000);
        writeFileBytes(path, image);
        // Lab host addresses replace noHosts_ so the window can reach the lab module.
        const HostAddressTable hosts = labHostAddresses();

        QPointer<LanConfigWindow> w = open(webModule(l.moduleIp, "s3cret"), hosts);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        edit(w, "binaryFileEdit")->setText(qpath(path));
        boxes_.queueAnswer(BoxAnswer::Yes);
        click(w, "uploadButton");

        QCOMPARE(shown(), (std::vector<Shown>{kConfirmUpload, finishedBox("Upload finished")}));
        // The server got the whole file byte for byte, and the module then received exactly one
        // control command, SYCN.
        QCOMPARE(server.waitForFile("site.anf", image.size()), image);
        QCOMPARE(module.controls(), std::vector<std::string>{"SYCN"});
        // 10000 bytes: 19 full blocks and a short 20th.
        auto* progress = w->findChild<UpgradeProgressWindow*>();
        QVERIFY(progress);
        // With 512-byte TFTP blocks, 19 × 512 = 9728 bytes, and the remaining 272 bytes go in
        // block 20, the last packet the label names.
        QCOMPARE(progress->findChild<QLabel*>("messageLabel")->text(), QString("send packet 20"));
        // After an upload that succeeds, its path is remembered as the output file.
        QCOMPARE(rememberedWebPaths().outputFile, qpath(path));
        w->close();

        // The same module refuses a wrong password.
        boxes_.clear();
        // The same module and file, but the wrong password: the confirm box still comes first,
        // then the login fails.
        w = open(webModule(l.moduleIp, "wrong"), hosts);
        edit(w, "binaryFileEdit")->setText(qpath(path));
        boxes_.queueAnswer(BoxAnswer::Yes);
        click(w, "uploadButton");
        QCOMPARE(shown(), (std::vector<Shown>{kConfirmUpload, errorBox("login to device failed")}));
        w->close();
    }

    void screenshotOfTheWebPage() {
        // Preset paths fill the page's fields for the screenshot.
        rememberedWebPaths() = {"/home/user/site", "/home/user/site.anf"};
        QPointer<LanConfigWindow> w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto* tabs = child<QTabWidget>(w, "pages");
        tabs->setCurrentWidget(child<QWidget>(w, "webPage"));
        QVERIFY(!saveScreenshot(w, "LanConfigWindow-webpage").isEmpty());
        w->close();
    }
};

PRINTERMGR_QTEST(WebPageTest);

#include "web_page_qtest.moc"

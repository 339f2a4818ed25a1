// Port names and the list of the system's serial devices on a fake /dev.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "serial/serial_devices.h"

namespace {

namespace fs = std::filesystem;

// One row of the table: a port name and the path serialDevicePath should return for it under the
// fake root, or nullopt when the name must be refused.
struct NameCase {
    const char* name;
    std::optional<fs::path> path;
};

// COMn maps to ttyS(n-1) under the root, and the prefix is matched in either case, so COM11 gives
// ttyS10 and com3 gives ttyS2. An absolute path comes back unchanged, and a bare node name is
// joined to the root. A missing number, zero, a sign or trailing letters are refused.
TEST(SerialDevicePath, ComNamesCountFromOneAndNodesStayNodes) {
    const fs::path root = "/fake/dev";
    const std::vector<NameCase> cases{
        {"COM1", root / "ttyS0"},
        {"COM11", root / "ttyS10"},
        {"com3", root / "ttyS2"},
        {"COM256", root / "ttyS255"},
        {"/dev/ttyUSB0", fs::path("/dev/ttyUSB0")},
        {"ttyACM1", root / "ttyACM1"},
        {"", std::nullopt},
        {"COM", std::nullopt},
        {"COM0", std::nullopt},
        {"COM-1", std::nullopt},
        {"COMx", std::nullopt},
        {"COM1x", std::nullopt},
    };
    for (const NameCase& c : cases) {
        // All cases share one assertion, so the trace tags any failure with the name being
        // checked.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialDevicePath(c.name, root), c.path);
    }
}

// Each test gets a throwaway directory standing in for /dev. canonical stores its resolved path,
// which matches the resolved link targets that appear in the labels.
class FakeDevTree : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/serial_dev_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = fs::canonical(tmpl);
    }
    void TearDown() override { fs::remove_all(root_); }
    // An ordinary file stands in for a device node; writing one NUL byte is enough to create it.
    void node(const std::string& name) { std::ofstream(root_ / name).put('\0'); }

    fs::path root_;
};

// The expected list is ttyS nodes, then ttyUSB, then ttyACM, each sorted by number (ttyS2 before
// ttyS10), then the by-id links sorted by name and shown as "link -> target". tty0, ttyprintk,
// ttySAC0, null, the ttyS99 directory and the link whose target is gone are all left out.
TEST_F(FakeDevTree, ListsEachKindInNumberOrderThenTheByIdLinks) {
    for (const char* n : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "ttyACM0", "tty0", "ttyprintk",
                          "ttySAC0", "null"})
        node(n);
    fs::create_directory(root_ / "ttyS99");  // not a device
    fs::create_directories(root_ / "serial" / "by-id");
    const fs::path byId = root_ / "serial" / "by-id";
    fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_A1B2C3-if00-port0");
    fs::create_symlink("../../ttyACM0", byId / "usb-Arduino_Uno_7563-if00");
    fs::create_symlink("../../ttyUSB7", byId / "usb-gone-if00-port0");  // unplugged

    std::vector<std::string> labels;
    std::vector<fs::path> paths;
    for (const SerialDevice& d : listSerialDevices(root_)) {
        labels.push_back(d.label);
        paths.push_back(d.path);
    }
    const std::string r = root_.string();
    EXPECT_EQ(labels,
              (std::vector<std::string>{
                  r + "/ttyS2",
                  r + "/ttyS10",
                  r + "/ttyUSB0",
                  r + "/ttyACM0",
                  r + "/ttyACM1",
                  r + "/serial/by-id/usb-Arduino_Uno_7563-if00 -> " + r + "/ttyACM0",
                  r + "/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 -> " + r + "/ttyUSB0",
              }));
    // A link is opened by its own path, so the choice survives renumbering.
    ASSERT_EQ(paths.size(), 7u);
    EXPECT_EQ(paths[6], byId / "usb-FTDI_FT232R_A1B2C3-if00-port0");
}

TEST_F(FakeDevTree, ATreeWithoutSerialDevicesListsNothing) {
    node("tty0");
    EXPECT_TRUE(listSerialDevices(root_).empty());
    // A root that does not exist gives an empty list instead of failing.
    EXPECT_TRUE(listSerialDevices(root_ / "missing").empty());
}

}  // namespace

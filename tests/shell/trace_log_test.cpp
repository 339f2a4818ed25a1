/*
 * Checks TraceLog against files in a per-process temporary directory. open takes the first
 * candidate path that already exists, empties it and writes a header; when none exists, every
 * trace call does nothing and no file is created. Candidates are tried in the order given, a
 * symbolic link in place of one is refused, and lines written from several threads come out whole.
 */
#include "shell/trace_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TraceLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps runs of this test in parallel processes out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("tracelog-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "root");
        fs::create_directories(dir_ / "tmp");
        // Order matters: open searches these three in turn, so index 0 beats 1 and 1 beats 2.
        candidates_ = {(dir_ / "root/mgr.log").string(), (dir_ / "mgr.log").string(),
                       (dir_ / "tmp/mgr.log").string()};
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::vector<std::string> candidates_;
};

TEST_F(TraceLogTest, NoFileMeansNothingIsWrittenAnywhere) {
    TraceLog log;
    EXPECT_FALSE(log.open(candidates_));
    log.trace(" in RouteAdd at %ld \n", 5L);
    EXPECT_FALSE(log.isOpen());
    for (const auto& c : candidates_) EXPECT_FALSE(fs::exists(c)) << c;
}

TEST_F(TraceLogTest, ExistingFileInWorkingDirectoryIsEmptiedAndWritten) {
    // Index 2 also exists, but index 1 comes first and wins; index 2 must stay untouched.
    std::ofstream(candidates_[1]) << "old content from the last run\n";
    std::ofstream(candidates_[2]) << "keep\n";
    TraceLog log;
    ASSERT_TRUE(log.open(candidates_));
    EXPECT_EQ(log.path(), candidates_[1]);
    log.trace(" in ARPadd at %ld \n", 42L);
    log.close();

    const std::string text = slurp(candidates_[1]);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    // rfind at position 0 checks that the file starts with the header line, not merely that it
    // contains it somewhere.
    EXPECT_EQ(text.rfind(" ---------------------- \n", 0), 0u) << text;
    EXPECT_NE(text.find(" tm="), std::string::npos);
    EXPECT_NE(text.find(", tc="), std::string::npos);
    EXPECT_NE(text.find(" in ARPadd at 42 \n"), std::string::npos);
    EXPECT_EQ(slurp(candidates_[2]), "keep\n");
    EXPECT_FALSE(fs::exists(candidates_[0]));
}

TEST_F(TraceLogTest, ALinkInPlaceOfTheLogIsNeverFollowed) {
    // /tmp/mgr.log is a candidate and the programs may run with CAP_NET_ADMIN:
    // a link planted there must not let them empty or write another file.
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, candidates_[2]);
    TraceLog log;
    EXPECT_FALSE(log.open(candidates_));
    log.trace(" in RouteAdd at %ld \n", 5L);
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(slurp(victim), "precious\n");
}

TEST_F(TraceLogTest, RootCandidateWinsOverTheOthers) {
    std::ofstream(candidates_[0]) << "x";
    std::ofstream(candidates_[1]) << "y";
    TraceLog log;
    ASSERT_TRUE(log.open(candidates_));
    EXPECT_EQ(log.path(), candidates_[0]);
    log.close();
    EXPECT_EQ(slurp(candidates_[1]), "y");
}

TEST_F(TraceLogTest, LinesFromManyThreadsStayWhole) {
    std::ofstream(candidates_[2]) << "";
    TraceLog log;
    ASSERT_TRUE(log.open(candidates_));
    {
        // The jthreads join when this block ends, so close runs only after all 2000 lines have
        // been traced.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 500; ++i) log.trace(" thread %d line %d end\n", t, i);
            });
    }
    log.close();
    std::istringstream in(slurp(candidates_[2]));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // Only lines starting with " thread " are counted; the header lines are skipped.
        if (line.rfind(" thread ", 0) != 0) continue;
        ++lines;
        // A line torn by another thread's output would not end in " end".
        EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
    }
    EXPECT_EQ(lines, 2000);
}

}  // namespace

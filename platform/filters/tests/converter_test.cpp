// Outside converters: found only on absolute search folders, started without
// a shell, and a hanging one stopped with its helpers at the time limit.
#include <zev/filters/converter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace zev::filters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ConverterTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override { ::unsetenv("ZEVPIX_CONVERTER_PATH"); }
  std::string script(const std::string &name, const std::string &body) {
    const std::string p = dir_.path() + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  PrivateDir dir_;
};

TEST_F(ConverterTest, SearchPathIsAbsoluteOnly) {
  script("conv", "exit 0");
  ::setenv("ZEVPIX_CONVERTER_PATH", ("relative:" + dir_.path()).c_str(), 1);
  EXPECT_EQ(FindConverter("conv"), dir_.path() + "/conv");
  EXPECT_EQ(FindConverter("../conv"), "");
  ::setenv("ZEVPIX_CONVERTER_PATH", "", 1);
  EXPECT_EQ(FindConverter("sh"), "");  // an empty path finds nothing, not the working directory
}

TEST_F(ConverterTest, ResultsAndTheTimeLimit) {
  const std::string marker = dir_.path() + "/helper-ran";
  struct {
    std::string body;
    RunResult want;
  } cases[] = {
      {"exit 0", RunResult::Ok},
      {"exit 3", RunResult::Failed},
      {"kill -SEGV $$", RunResult::Failed},
      // A converter that never ends, with a helper of its own that would
      // write the marker later: both are stopped.
      {"(sleep 2; touch '" + marker + "') & sleep 30", RunResult::TimedOut},
  };
  for (const auto &c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunConverter({script("c", c.body)}, dir_.path(), 300ms), c.want) << c.body;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(RunConverter({"relative/program"}, dir_.path(), 1s), RunResult::NotStarted);
  EXPECT_EQ(RunConverter({dir_.path() + "/missing"}, dir_.path(), 1s), RunResult::NotStarted);
}

}  // namespace
}  // namespace zev::filters

#include "diag/system_report.h"
#include "common/temp_dir.h"
#include "diag/report_log.h"

#include <gtest/gtest.h>

#include <regex>

namespace kestrova::diag {
namespace {

TEST(SystemReport, WritesTheWindowsLabelsFilledFromThisMachine) {
  testing::TempDir dir;
  ASSERT_TRUE(startReportLog(dir / "Report_Game.txt"));
  writeSystemReport();
  stopReportLog();
  std::string log = dir.read("Report_Game.txt");
  const char* patterns[] = {
      R"(OS : .+ PID \d+ Build \d+)", R"(CPU : .* \d+)",
      R"(Mem Total : \d+\.\d{3}MB)",  R"(Mem Free : +\d+MB)",
      R"(Vir Total : \d+\.\d{3}MB)",  R"(Vir Free : +\d+MB)",
      R"(HD Free : +\d+MB)",
  };
  std::string rest = log;
  for (const char* p : patterns) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rest, m, std::regex(std::string("^") + p + "\n"))) << p << "\n" << log;
    rest = m.suffix();  // in this order, one line each
  }
  EXPECT_EQ(rest, "");
}

TEST(DisplayReport, ModeDepthAndTheBackendsOwnLines) {
  DisplayFacts facts;
  facts.windowed = false;
  facts.bpp = 16;
  facts.direct3D = false;
  facts.refreshRate = 75;
  auto dd = displayReportLines(facts);
  ASSERT_GE(dd.size(), 5u);
  EXPECT_EQ(dd[0], "Mode : Fullscreen");
  EXPECT_EQ(dd[1], "Bpp : 16");
  EXPECT_EQ(dd[4], "RR : 75");

  facts.windowed = true;
  facts.direct3D = true;
  facts.driver = "x11";
  facts.maxTextureWidth = facts.maxTextureHeight = 1024;
  auto d3d = displayReportLines(facts);
  EXPECT_EQ(d3d[0], "Mode : Window");
  EXPECT_NE(std::find(d3d.begin(), d3d.end(), "---デバイス0"), d3d.end());
  EXPECT_NE(std::find(d3d.begin(), d3d.end(), "TextureMaxSize : (1024,1024)"), d3d.end());
  EXPECT_EQ(d3d.back(), "AGP : ×");
}

}  // namespace
}  // namespace kestrova::diag

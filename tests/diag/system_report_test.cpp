/*
 * Checks the text of two reports: one about the machine, written to the log and split back into
 * lines, and one about the display, built as a list of lines from given facts. Machine values
 * differ from run to run, so there the labels, units and number shapes are tested, while the
 * display lines are compared exactly.
 */
#include "diag/system_report.h"
#include "common/temp_dir.h"
#include "diag/report_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::diag {
namespace {

// True when `line` is `label` followed by text that ends in `unit` around a number.
bool labelled(const std::string& line, const std::string& label, const std::string& unit) {
  // The length test demands at least one character between label and unit, so the index computed
  // for the last digit stays inside the line and past the label.
  if (line.rfind(label, 0) != 0 || line.size() <= label.size() + unit.size()) return false;
  if (line.compare(line.size() - unit.size(), unit.size(), unit) != 0) return false;
  // For "Mem Free : 512MB" this is the 2 just before MB.
  char last = line[line.size() - unit.size() - 1];
  return last >= '0' && last <= '9';
}

TEST(SystemReport, WritesTheWindowsLabelsFilledFromThisMachine) {
  testing::TempDir dir;
  ASSERT_TRUE(startReportLog(dir / "Report_Game.txt"));
  writeSystemReport();
  stopReportLog();
  std::string log = dir.read("Report_Game.txt");
  std::vector<std::string> lines;
  // Text after the last newline would not be counted, so all seven lines must be terminated.
  for (size_t pos = 0, end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(log.substr(pos, end - pos));
  ASSERT_EQ(lines.size(), 7u) << log;
  EXPECT_TRUE(lines[0].rfind("OS : ", 0) == 0 && lines[0].find(" PID ") != std::string::npos &&
              lines[0].find(" Build ") != std::string::npos)
      << lines[0];
  // With an empty unit the line itself has to end in a digit.
  EXPECT_TRUE(labelled(lines[1], "CPU : ", "")) << lines[1];
  const char* labels[] = {"Mem Total : ", "Mem Free : ", "Vir Total : ", "Vir Free : ", "HD Free : "};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(labelled(lines[2 + i], labels[i], "MB")) << lines[2 + i];
  EXPECT_NE(lines[2].find('.'), std::string::npos);  // totals carry three decimals
  EXPECT_EQ(lines[3].find('.'), std::string::npos);  // free amounts none
}

TEST(DisplayReport, ModeDepthAndTheBackendsOwnLines) {
  DisplayFacts facts;
  facts.windowed = false;
  facts.bpp = 16;
  facts.direct3D = false;
  facts.refreshRate = 75;
  auto dd = displayReportLines(facts);
  // Stops the test before dd[4] is read from a shorter list.
  ASSERT_GE(dd.size(), 5u);
  EXPECT_EQ(dd[0], "Mode : Fullscreen");
  EXPECT_EQ(dd[1], "Bpp : 16");
  EXPECT_EQ(dd[4], "RR : 75");

  // The same facts are reused, so the depth of 16 and the rate of 75 carry over.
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

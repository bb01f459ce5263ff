/*
 * Exercises the report log, line capture, checked indexing and error box through what they leave
 * behind: file text, captured lines, a counter and a handler's arguments. The log is shared by the
 * whole process, so tests that open it stop it again before the next one runs. File contents are
 * read back through a temporary folder.
 */
#include "diag/report_log.h"
#include "common/temp_dir.h"
#include "diag/checked.h"
#include "diag/error_box.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrova::diag {
namespace {

using testing::TempDir;

TEST(ReportLog, EachRunStartsEmptyAndAppendsWholeLines) {
  TempDir dir;
  auto path = dir / "Report_Game.txt";
  ASSERT_TRUE(startReportLog(path));
  report("first run");
  // Starting again on the same path empties the file, so "first run" is missing from the text
  // expected below.
  ASSERT_TRUE(startReportLog(path));
  reportf("App : ver %s", "814");
  report("second");
  EXPECT_EQ(dir.read("Report_Game.txt"), "App : ver 814\nsecond\n");
  stopReportLog();
}

TEST(ReportLog, ACaptureSeesTheLinesWrittenWhileItLivesWithOrWithoutALogFile) {
  stopReportLog();
  report("before");
  std::vector<std::string> seen;
  {
    ReportCapture capture;
    report("first");
    // The join comes before lines() is read, so the line from the other thread has been written by
    // then.
    std::thread([] { reportCopyf("%s の読み込みに失敗しました！", "data\\x.dat"); }).join();
    seen = capture.lines();
  }
  report("after");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "data\\x.dat の読み込みに失敗しました！"}));
}

TEST(ReportLog, LinesFromSeveralThreadsNeverOverlap) {
  TempDir dir;
  ASSERT_TRUE(startReportLog(dir / "log.txt"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // A line is 100 copies of one thread's letter, so text from two threads mixed together shows
      // up as a wrong letter or length.
      for (int i = 0; i < 200; ++i) report(std::string(100, static_cast<char>('a' + t)));
    });
  for (auto& th : threads) th.join();
  std::string all = dir.read("log.txt");
  size_t lines = 0;
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    ASSERT_EQ(line, std::string(100, line[0]));
    ++lines;
    pos = end + 1;
  }
  EXPECT_EQ(lines, 800u);
  stopReportLog();
}

TEST(ReportLog, AnUnwritableLogDropsTheLineAndSaysSo) {
  ASSERT_FALSE(startReportLog("/nonexistent-folder/Report_Game.txt"));
  stopReportLog();
  EXPECT_FALSE(report("nowhere"));
}

TEST(CheckedAccess, ABadIndexWritesOneLineAsksToCloseAndGivesElementZero) {
  TempDir dir;
  ASSERT_TRUE(startReportLog(dir / "log.txt"));
  // The counter runs on across tests, so the check below uses the difference.
  int closesBefore = closeRequests();
  int array[3] = {7, 8, 9};
  std::vector<short> list = {4, 5};
  std::vector<long long> empty;
  EXPECT_EQ(at(array, 2), 9);
  EXPECT_EQ(at(array, 3), 7);
  EXPECT_EQ(at(list, -1), 4);
  EXPECT_EQ(at(empty, 0), 0);
  // The bracketed pair matches element count and element size: 3 ints of 4 bytes, 2 shorts of 2,
  // and 0 long longs of 8. The valid access at index 2 leaves no line.
  EXPECT_EQ(dir.read("log.txt"), "err V[3] ( 3 , 4 )\nerr L[-1] ( 2 , 2 )\nerr L[0] ( 0 , 8 )\n");
  EXPECT_EQ(closeRequests(), closesBefore + 3);
  stopReportLog();
}

TEST(ErrorBox, GoesToTheInstalledHandlerWithTheErrorCaption) {
  std::string seenText, seenCaption;
  setBoxHandler([&](std::string_view text, std::string_view caption, BoxStyle) {
    seenText = text;
    seenCaption = caption;
    return BoxAnswer::Ok;
  });
  errorBoxf("%s の読み込みに失敗しました！", "data\\System.dat");
  // The handler refers to local strings, so it must be removed before they go out of scope.
  setBoxHandler(nullptr);
  EXPECT_EQ(seenCaption, "エラー");
  EXPECT_EQ(seenText, "data\\System.dat の読み込みに失敗しました！");
}

}  // namespace
}  // namespace kestrova::diag

// A story save interrupted at any step, by a failing system call or by SIGKILL, leaves the
// slot's previous file readable and unchanged.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "platform/files.h"
#include "records/stage_fixtures.h"
#include "records/user_data.h"

namespace kestrova::records {
namespace {

using files::WriteStep;
using testing::TempDir;

constexpr int kSlot = 2;  // Story03.dat

struct SaveFixture {
  TempDir dir;
  paths::PathResolver resolver{dir.path()};
  std::array<StoredStory, kStorySlots> list{};
  PlayState first = SamplePlayState();
  PlayState second = SamplePlayState();
  std::string firstBytes;

  SaveFixture() {
    InitSerialization();
    EXPECT_TRUE(SaveStory(resolver, kSlot, first, list));
    firstBytes = dir.read("user_data/story/Story03.dat");
    second.set(PlayState::kTotalScore, 777);
    second.set(PlayState::kMapX, 4);
  }

  // The slot still holds the first save, it reads, and nothing else was left in its folder.
  void expectFirstSaveKept(const std::string& label) {
    EXPECT_EQ(dir.read("user_data/story/Story03.dat"), firstBytes) << label;
    resolver.invalidate();
    PlayState loaded;
    ASSERT_TRUE(LoadStory(resolver, kSlot, loaded)) << label;
    EXPECT_EQ(loaded.get(PlayState::kTotalScore), first.get(PlayState::kTotalScore)) << label;
  }
  size_t filesInStoryFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "user_data/story")) ++n;
    return n;
  }
};

TEST(SaveFaultTest, AFailureAtEveryStepKeepsThePreviousSlot) {
  for (WriteStep step : files::kWriteSteps) {
    const std::string label = files::writeStepName(step);
    SaveFixture f;
    const SaveTime timeBefore = f.second.saveTime;
    const StoredStory listed = f.list[kSlot];
    {
      files::ScopedWriteHook fail([](WriteStep s, void* at) { return s != *static_cast<WriteStep*>(at); },
                                  &step);
      EXPECT_FALSE(SaveStory(f.resolver, kSlot, f.second, f.list)) << label;
    }
    f.expectFirstSaveKept(label);
    EXPECT_EQ(f.filesInStoryFolder(), 1u) << label << ": the temporary file is removed";
    EXPECT_EQ(f.second.saveTime, timeBefore) << label;
    EXPECT_EQ(f.list[kSlot].time, listed.time) << label;

    // Without the fault the same save goes through.
    ASSERT_TRUE(SaveStory(f.resolver, kSlot, f.second, f.list)) << label;
    f.resolver.invalidate();
    PlayState loaded;
    ASSERT_TRUE(LoadStory(f.resolver, kSlot, loaded));
    EXPECT_EQ(loaded.get(PlayState::kTotalScore), 777) << label;
  }
}

TEST(SaveFaultTest, AFolderThatCannotBeMadeFailsTheSave) {
  SaveFixture f;
  // A file where the story folder should be: nothing can be written below it.
  std::filesystem::remove_all(f.dir / "user_data/story");
  f.dir.write("user_data/story", "not a folder");
  f.resolver.invalidate();
  EXPECT_FALSE(SaveStory(f.resolver, kSlot, f.second, f.list));
  EXPECT_EQ(f.dir.read("user_data/story"), "not a folder");
}

// The child saves and stops at `step`, telling the parent through a pipe; the parent kills it
// there with SIGKILL.
TEST(SaveFaultTest, AKillMidSaveKeepsThePreviousSlot) {
  for (WriteStep step : files::kWriteSteps) {
    const std::string label = files::writeStepName(step);
    SaveFixture f;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      struct Stop {
        WriteStep at;
        int fd;
      } stop{step, ready[1]};
      files::ScopedWriteHook hook(
          [](WriteStep s, void* context) {
            auto* st = static_cast<Stop*>(context);
            if (s == st->at) {
              const char byte = 1;
              (void)!::write(st->fd, &byte, 1);
              for (;;) ::pause();
            }
            return true;
          },
          &stop);
      SaveStory(f.resolver, kSlot, f.second, f.list);
      ::_exit(3);  // never reached: the hook stops every step that is asked for
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1) << label << ": the child never reached the step";
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << label;
    f.expectFirstSaveKept(label);

    // A temporary file the killed save left behind does not disturb the next save or the list.
    ASSERT_TRUE(SaveStory(f.resolver, kSlot, f.second, f.list)) << label;
    f.resolver.invalidate();
    auto stored = RefreshStoredStories(f.resolver, {});
    for (int slot = 0; slot < kStorySlots; ++slot) EXPECT_EQ(stored[slot].exists, slot == kSlot) << label;
  }
}

}  // namespace
}  // namespace kestrova::records

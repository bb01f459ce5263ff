#include "app/requests.h"
#include "app/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrova::app {
namespace {

TEST(RequestQueue, ASenderWaitsUntilTheMainThreadServesIt) {
  RequestQueue q;
  q.setHandler(RequestKind::PlaySe, [](const Request& r) { return static_cast<int>(r.wParam) * 2; });
  std::atomic<int> answer{0};
  std::thread sender([&] { answer = q.send(RequestKind::PlaySe, 21); });
  while (!q.pending()) std::this_thread::yield();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(q.serve(), 1);
  sender.join();
  EXPECT_EQ(answer, 42);
  // From the serving thread itself a request runs at once.
  EXPECT_EQ(q.send(RequestKind::PlaySe, 5), 10);
  EXPECT_EQ(q.send(RequestKind::OpenReplay), 0);  // no handler: answered 0
}

TEST(RequestQueue, ClosingAnswersEveryWaitingSenderAsFailed) {
  RequestQueue q;
  std::atomic<int> done{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i)
    senders.emplace_back([&] {
      EXPECT_EQ(q.send(RequestKind::RankName), kFailed);
      ++done;
    });
  // Whether a sender is already waiting or arrives after the close, it is answered as failed.
  while (done == 0 && !q.pending()) std::this_thread::yield();
  q.close();
  for (auto& t : senders) t.join();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(q.send(RequestKind::PlayBgm), kFailed);  // refused after closing, from any thread
  std::thread late([&] { EXPECT_EQ(q.call([] { return 1; }), kFailed); });
  late.join();
}

TEST(WorkerThread, ExitEndsTheThreadThroughItsQuitMessage) {
  WorkerThread th("thTest");
  std::atomic<int> turns{0};
  ASSERT_TRUE(th.start([&](WorkerThread& self) {
    while (!self.quitPosted()) {
      ++turns;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }));
  EXPECT_FALSE(th.start([](WorkerThread&) {}));  // already running
  while (turns == 0) std::this_thread::yield();
  EXPECT_TRUE(th.running());
  th.exit();
  EXPECT_FALSE(th.running());
  EXPECT_FALSE(th.handleOpen());
  th.exit();  // not running: nothing happens
  // It can be started again.
  ASSERT_TRUE(th.start([](WorkerThread&) {}));
  th.wait();
  EXPECT_FALSE(th.handleOpen());
}

}  // namespace
}  // namespace kestrova::app

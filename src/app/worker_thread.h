#pragma once
// The small thread wrapper of the game's worker threads (thGame, thPause, thRankView, thLoad).
// A thread's only message is the quit request; no thread is ever suspended or killed: exit
// asks it to quit and waits, with a report-log line when it takes longer than it should.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kestrova::app {

class WorkerThread {
 public:
  explicit WorkerThread(std::string name) : name_(std::move(name)) {}
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body` on a new thread. False when this one still runs or the thread cannot start.
  bool start(std::function<void(WorkerThread&)> body);
  // Waits until the thread has ended (polling every 1 ms) and releases it.
  void wait();
  // Asks the thread to quit (the posted WM_QUIT).
  void postQuit() { quit_ = true; }
  // The thread's view of its message queue: true once a quit was posted.
  bool quitPosted() const { return quit_; }
  bool running() const { return handleOpen_ && !ended_; }
  bool handleOpen() const { return handleOpen_; }
  // Ends the thread in order: posts quit, waits 200 turns of 1 ms posting again, then keeps
  // waiting with a report-log line (a thread is never terminated).
  void exit();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> ended_{true};
  bool handleOpen_ = false;
};

}  // namespace kestrova::app

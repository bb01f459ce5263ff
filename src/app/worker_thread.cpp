/*
 * Runs a body on its own thread and ends it by agreement: the owner sets the quit flag, and the
 * thread sets the ended flag once the body returns. The body must check for the quit itself, or
 * exit and the destructor keep waiting.
 */
#include "app/worker_thread.h"

#include "diag/report_log.h"

#include <chrono>

namespace kestrova::app {

WorkerThread::~WorkerThread() {
  exit();
}

bool WorkerThread::start(std::function<void(WorkerThread&)> body) {
  // Still true after the body has returned; wait or exit must join the thread before a restart.
  if (handleOpen_) return false;
  quit_ = false;
  ended_ = false;
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      body(*this);
      ended_ = true;
    });
  } catch (const std::system_error&) {
    ended_ = true;
    return false;
  }
  handleOpen_ = true;
  return true;
}

void WorkerThread::wait() {
  if (!handleOpen_) return;
  while (!ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  thread_.join();
  handleOpen_ = false;
}

void WorkerThread::exit() {
  if (!handleOpen_) return;
  diag::trace("Exit A");
  postQuit();
  diag::trace("Exit B");
  diag::trace("Exit C");
  int turns = 0;
  while (!ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    postQuit();
    if (++turns == 200) diag::reportf("%s has not ended within 200 ms; still waiting for it", name_.c_str());
  }
  diag::trace("Exit D");
  thread_.join();
  handleOpen_ = false;
  diag::trace("Exit E");
}

}  // namespace kestrova::app

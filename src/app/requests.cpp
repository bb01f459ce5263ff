/*
 * Carries requests from other threads to the serving thread and brings the answers back. A sender
 * queues a slot and sleeps on the shared condition variable; serve() takes slots in order of
 * arrival, runs them and wakes the senders. The mutex guards the queue, the handlers, the closed
 * flag and the slots' results.
 */
#include "app/requests.h"

namespace kestrova::app {

void RequestQueue::setHandler(RequestKind kind, Handler handler) {
  std::lock_guard lock(mutex_);
  if (handler)
    handlers_[kind] = std::move(handler);
  else
    handlers_.erase(kind);
}

int RequestQueue::run(const Request& request) {
  if (request.work) return request.work();
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(request.kind);
    // Copied so that it can run unlocked, and stays valid if setHandler replaces or erases the
    // entry meanwhile.
    if (it != handlers_.end()) handler = it->second;
  }
  return handler ? handler(request) : 0;
}

int RequestQueue::send(Request request) {
  // Waiting here would block the very thread that has to answer.
  if (std::this_thread::get_id() == servingThread_) {
    if (closed()) return kFailed;
    return run(request);
  }
  auto slot = std::make_shared<Slot>();
  slot->request = std::move(request);
  std::unique_lock lock(mutex_);
  // Checked under the same lock as the push, so no slot can slip in after close() has emptied the
  // queue.
  if (closed_) return kFailed;
  queue_.push_back(slot);
  answered_.wait(lock, [&] { return slot->done; });
  return slot->result;
}

int RequestQueue::send(RequestKind kind, intptr_t wParam, intptr_t lParam) {
  Request r;
  r.kind = kind;
  r.wParam = wParam;
  r.lParam = lParam;
  return send(std::move(r));
}

int RequestQueue::call(std::function<int()> work) {
  Request r;
  r.kind = RequestKind::Custom;
  r.work = std::move(work);
  return send(std::move(r));
}

int RequestQueue::serve() {
  int served = 0;
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      slot = queue_.front();
      queue_.pop_front();
    }
    // Runs without the lock, since work that itself calls send() locks the mutex again.
    int result = run(slot->request);
    {
      std::lock_guard lock(mutex_);
      slot->result = result;
      slot->done = true;
    }
    answered_.notify_all();
    ++served;
  }
  return served;
}

bool RequestQueue::pending() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void RequestQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A request that serve() has already taken is no longer queued and still gets its real result.
    for (auto& slot : queue_) {
      slot->result = kFailed;
      slot->done = true;
    }
    queue_.clear();
  }
  answered_.notify_all();
}

bool RequestQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void RequestQueue::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

}  // namespace kestrova::app

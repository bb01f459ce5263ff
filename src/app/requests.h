#pragma once
// Requests from the game's threads to the main thread, standing in for the window messages
// the game thread sends to the window. A sender blocks until the main thread has served its
// request; closing answers every pending request (and every later one) as failed, so no
// thread waits forever on a window that is going away.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::app {

inline constexpr int kWmUser = 0x0400;

// The message numbers of the Windows player (WM_USER + n) name the kinds.
enum class RequestKind : int {
  RankName = kWmUser + 1,          // WMU_RANK_NAME: entry-name dialog
  OpenFreeStage = kWmUser + 2,     // WMU_OPEN_FREE_STAGE
  OpenReplay = kWmUser + 3,        // WMU_OPEN_REPLAY
  SaveReplay = kWmUser + 4,        // WMU_SAVE_REPLAY (wParam: replay set)
  PlaySe = kWmUser + 5,            // WMU_PLAY_SE (wParam: sound table entry)
  PlayBgm = kWmUser + 6,           // WMU_PLAY_BGM (wParam: music entry, lParam: number for entry 4)
  RestoreDevice = kWmUser + 100,   // WMU_RESTORE_DEVICE
  MessageBox = kWmUser + 200,      // a message box asked for by a thread other than the main one
  Custom = kWmUser + 300,          // run `work` on the main thread
  StopBgm = kWmUser + 301,         // stop the music (the close request does it on the main thread)
  StageMusicLoop = kWmUser + 302,  // whether the next stage music loops (wParam 0 or 1)
  EffectVolume = kWmUser + 303,    // the options' effect volume (wParam 0-10)
  MusicSwitch = kWmUser + 304,     // the options' music switch (wParam 0 off, 1 on)
};

struct Request {
  RequestKind kind = RequestKind::Custom;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  std::function<int()> work;  // for Custom and MessageBox
};

// What a handler answers: the result flag of the dialog kinds, or any value for the others.
// A request answered because the queue closed gets kFailed.
inline constexpr int kFailed = -1;

class RequestQueue {
 public:
  using Handler = std::function<int(const Request&)>;

  // The thread that serves requests (the main thread). Requests sent from it run at once.
  void setServingThread(std::thread::id id) { servingThread_ = id; }

  // Registers the handler of one kind (sound, music and the dialogs have theirs). A kind
  // without a handler is answered with 0.
  void setHandler(RequestKind kind, Handler handler);

  // Sends a request and waits for its answer. kFailed once the queue is closed.
  int send(Request request);
  int send(RequestKind kind, intptr_t wParam = 0, intptr_t lParam = 0);
  // Runs `work` on the serving thread and returns its result (kFailed when closed).
  int call(std::function<int()> work);

  // Serves every pending request; returns how many were served. Main thread only.
  int serve();
  // True when a request waits to be served.
  bool pending() const;

  // Answers every pending request as failed and refuses later ones.
  void close();
  bool closed() const;
  // Opens a closed queue again (tests).
  void reopen();

 private:
  struct Slot {
    Request request;
    bool done = false;
    int result = 0;
  };
  int run(const Request& request);

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Slot>> queue_;
  std::map<RequestKind, Handler> handlers_;
  bool closed_ = false;
  std::thread::id servingThread_ = std::this_thread::get_id();
};

}  // namespace kestrova::app

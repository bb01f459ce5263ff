#pragma once
// The clock and sleep the shell paces frames with, behind an interface so tests can inject
// their own. The stage simulation never reads a clock.
#include <chrono>
#include <cstdint>

namespace kestrova {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start (the timeGetTime of the Windows player).
  virtual uint32_t milliseconds() = 0;
  // Sleeps about `ms` milliseconds.
  virtual void sleep(uint32_t ms) = 0;
};

// steady_clock and std::this_thread::sleep_for.
class SteadyClock final : public Clock {
 public:
  uint32_t milliseconds() override;
  void sleep(uint32_t ms) override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kestrova

/*
 * Counts milliseconds from the clock object's construction, and sleeps by blocking the calling
 * thread.
 */
#include "platform/clock.h"

#include <thread>

namespace kestrova {

uint32_t SteadyClock::milliseconds() {
  auto elapsed = std::chrono::steady_clock::now() - start_;
  // The 32-bit count wraps to 0 after about 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SteadyClock::sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace kestrova

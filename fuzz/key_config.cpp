// KeyConfig.dat of any length and content: read, clamp, write back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "records/key_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrova::KeyConfig;
  const KeyConfig config = KeyConfig::fromBytes(std::span(data, size));
  // Out-of-range counts must be clamped by these getters, while the stored bytes stay as read.
  if (config.usedBindings() < 0 || config.usedBindings() > KeyConfig::kBindings) std::abort();
  if (config.polledJoysticks() < 0 || config.polledJoysticks() > KeyConfig::kMaxJoysticks) std::abort();
  if (config.usedButtons() > 8) std::abort();
  const auto bytes = config.toBytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Short input must read as if padded with zeros: with size 3, bytes 0 to 2 match the data and
    // the rest are 0.
    if (bytes[i] != (i < size ? data[i] : 0)) std::abort();
  }
  return 0;
}

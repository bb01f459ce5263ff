/*
 * Converts the key configuration between its fixed byte block and a KeyConfig, and loads and saves
 * that block. Loading goes from file to zeroed block to fromBytes, then reports short files and
 * out-of-range counts without altering what was stored. Saving is the reverse through toBytes, so
 * raw values survive a round trip and the clamping stays in the used/polled accessors.
 */
#include "records/key_config.h"

#include <algorithm>
#include <fstream>

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/virtual_keys.h"

namespace kestrova {

namespace {

// Builds the value from single bytes, so neither alignment nor host byte order matters. Each byte
// is widened to unsigned first because shifting a large one by 24 as an int could reach the sign
// bit.
int32_t readI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void writeI32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void writeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

KeyConfig KeyConfig::defaults() {
  static constexpr int16_t kCodes[kBindings] = {vk::kLeft, vk::kRight, vk::kUp, vk::kDown, vk::kZ, vk::kX,
                                                vk::kC,    vk::kV,     vk::kA,  vk::kS,    vk::kD, vk::kF};
  KeyConfig config;
  for (int i = 0; i < kBindings; ++i) config.bindings[i] = {kKeyboard, kCodes[i], 0};
  config.bindingCount = kBindings;
  config.joystickCount = 1;
  config.enabled = 0;
  return config;
}

KeyConfig KeyConfig::fromBytes(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kFileSize> block{};
  // With 20 bytes, bindings 0 and 1 are complete, binding 2 has just its device, and the rest
  // reads as zero. A zero device means joystick 0, not the keyboard (8).
  std::copy_n(bytes.begin(), std::min(bytes.size(), kFileSize), block.begin());
  KeyConfig config;
  for (int k = 0; k < kBindings; ++k) {
    // Each binding takes 8 bytes: device at 0, code at 4, reserved at 6. Twelve of them end at 96,
    // where the three counts and flags begin. toBytes must keep the same offsets.
    const uint8_t* p = block.data() + 8 * k;
    config.bindings[k].device = readI32(p);
    config.bindings[k].code = static_cast<int16_t>(readU16(p + 4));
    config.bindings[k].reserved = readU16(p + 6);
  }
  config.bindingCount = readI32(block.data() + 96);
  config.joystickCount = readI32(block.data() + 100);
  config.enabled = readI32(block.data() + 104);
  return config;
}

std::array<uint8_t, KeyConfig::kFileSize> KeyConfig::toBytes() const {
  std::array<uint8_t, kFileSize> block{};
  for (int k = 0; k < kBindings; ++k) {
    uint8_t* p = block.data() + 8 * k;
    writeI32(p, bindings[k].device);
    writeU16(p + 4, static_cast<uint16_t>(bindings[k].code));
    writeU16(p + 6, bindings[k].reserved);
  }
  writeI32(block.data() + 96, bindingCount);
  writeI32(block.data() + 100, joystickCount);
  writeI32(block.data() + 104, enabled);
  return block;
}

int KeyConfig::usedBindings() const {
  return std::clamp<int32_t>(bindingCount, 0, kBindings);
}

int KeyConfig::polledJoysticks() const {
  return std::clamp<int32_t>(joystickCount, 0, kMaxJoysticks);
}

int KeyConfig::usedButtons() const {
  // A stored count of 3 gives 3 - 4 = -1, raised to 0; a stored 20 is first clamped to 12 and
  // gives 8.
  return std::max(0, usedBindings() - kDirections);
}

bool loadKeyConfig(const std::filesystem::path& path, KeyConfig& out) {
  std::error_code ec;
  std::ifstream in;
  // The error_code overload keeps a failed lookup from throwing; a directory or missing path
  // leaves the stream closed and leads to the defaults.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    out = KeyConfig::defaults();
    return false;
  }
  std::array<uint8_t, KeyConfig::kFileSize> block{};
  in.read(reinterpret_cast<char*>(block.data()), block.size());
  // A short read puts the stream in a failed state, but gcount() still tells how many bytes
  // arrived.
  const auto got = static_cast<size_t>(in.gcount());
  out = KeyConfig::fromBytes(std::span(block.data(), got));
  if (got < KeyConfig::kFileSize) {
    diag::reportf("KeyConfig.dat : %zu / %zu bytes", got, KeyConfig::kFileSize);
  }
  // Only reports the difference; `out` keeps the stored counts, so saving it again doesn't change
  // them.
  if (out.usedBindings() != out.bindingCount || out.polledJoysticks() != out.joystickCount) {
    diag::reportf("KeyConfig.dat : bindings %d -> %d, joysticks %d -> %d", out.bindingCount,
                  out.usedBindings(), out.joystickCount, out.polledJoysticks());
  }
  return true;
}

bool saveKeyConfig(const std::filesystem::path& path, const KeyConfig& config) {
  const auto block = config.toBytes();
  return files::writeAtomic(path, block.data(), block.size());
}

}  // namespace kestrova

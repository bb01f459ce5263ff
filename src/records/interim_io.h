/*
 * Gives the record code a reader that walks a borrowed byte span and a writer that grows its own
 * vector, along with version and text settings shared by the whole process. The reader is told the
 * file's version when it is built and keeps its position and an error text as it goes. Callers
 * check ok() after reading, since the read calls that return a value have no other way to show
 * failure.
 */
#pragma once
// Byte streams of the data files. The shared framework header records/data_io.h provides
// them; until it is present in this tree, this file declares the same interface so the stage,
// palette, world-map and player-file records build on their own.
#if __has_include("records/data_io.h")
#include "records/data_io.h"
#else
#define KESTROVA_INTERIM_IO 1
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::records {

// writeInt32 hands the address of the integer straight to writeBytes, so the host's byte order
// becomes the file's.
static_assert(std::endian::native == std::endian::little, "record bytes are copied as they are in memory");

inline constexpr uint32_t kDataVersion = 814;

// The two inline getters load with relaxed order, so each value stands alone: seeing one change
// says nothing about whether another is visible yet.
struct SerializationSettings {
  std::atomic<uint32_t> dataVersion{kDataVersion};
  std::atomic<bool> fileTooNew{false};
  std::atomic<bool> stripCarriageReturns{true};
  std::atomic<uint32_t> lastFileVersion{0};
};
SerializationSettings& settings();
inline uint32_t DataVersion() { return settings().dataVersion.load(std::memory_order_relaxed); }
inline bool FileTooNew() { return settings().fileTooNew.load(std::memory_order_relaxed); }
void InitSerialization();

class DataReader {
 public:
  DataReader(std::span<const uint8_t> bytes, uint32_t fileVersion);

  uint32_t fileVersion() const { return fileVersion_; }
  // No separate flag exists: an empty error_ is the success state, so a failure reason needs some
  // text.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Runs 4 ahead of pos_, so a fresh reader reports 4. remaining() and atEnd() use the raw pos_;
  // don't index bytes_ with this value.
  size_t position() const { return pos_ + 4; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

  bool readBytes(void* out, size_t size);
  int32_t readInt32();
  uint32_t readUInt32() { return static_cast<uint32_t>(readInt32()); }
  int32_t readCount(size_t minItemBytes);
  std::string readString();
  void fail(std::string reason);

 private:
  // Not owned: the buffer must outlive the reader.
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  uint32_t fileVersion_;
  std::string error_;
};

class DataWriter {
 public:
  DataWriter();
  explicit DataWriter(uint32_t version);

  void writeBytes(const void* data, size_t size);
  void writeInt32(int32_t value) { writeBytes(&value, 4); }
  void writeString(std::string_view text);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Moves the buffer out without a copy and leaves the writer's vector empty, so use bytes()
  // before this call.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

void RemoveCarriageReturns(std::string& text);

}  // namespace kestrova::records
#endif

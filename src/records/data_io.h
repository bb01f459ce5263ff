#pragma once
// Byte streams of the data files, and the program-wide serialization settings.
//
// Every data file is a 4-byte little-endian version header followed by records, lists of
// records and a few plain integers. Files are read whole into memory and parsed from there;
// `DataReader` never reads past the bytes it was given: the first short read, negative count
// or count larger than the bytes left marks the reader failed, and every later read returns
// zeros and empty strings, so loops over counts end at once and nothing huge is allocated.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::records {

static_assert(std::endian::native == std::endian::little, "record bytes are copied as they are in memory");

// The version written into every file.
inline constexpr uint32_t kDataVersion = 814;

// Program-wide serialization settings, set once at start-up before any data file is opened.
// Nothing about the file being read is global: each `DataReader` carries its version and each
// load returns whether the file was too new, so a stage read on a worker thread never disturbs
// another reader or its messages.
struct SerializationSettings {
  std::atomic<uint32_t> dataVersion{kDataVersion};
  // Carriage returns are removed from every string read while this is set.
  std::atomic<bool> stripCarriageReturns{true};
};
SerializationSettings& settings();
inline uint32_t DataVersion() {
  return settings().dataVersion.load(std::memory_order_relaxed);
}
// Start-up step: DataVersion = 814, carriage-return stripping on.
void InitSerialization();

class DataReader {
 public:
  // `bytes` are what follows the version header; `fileVersion` is that header.
  DataReader(std::span<const uint8_t> bytes, uint32_t fileVersion);

  uint32_t fileVersion() const { return fileVersion_; }
  bool ok() const { return error_.empty(); }
  // Why reading stopped (empty while ok), e.g. "truncated at byte 120 (wanted 4, 2 left)".
  const std::string& error() const { return error_; }
  // Offset in the whole file (header included) of the next byte to read.
  size_t position() const { return pos_ + 4; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

  // Copies `size` bytes into `out`, or fails (leaving `out` untouched) when fewer are left.
  bool readBytes(void* out, size_t size) {
    if (size <= bytes_.size() - pos_ && error_.empty()) {
      std::memcpy(out, bytes_.data() + pos_, size);
      pos_ += size;
      return true;
    }
    return readBytesSlow(out, size);
  }
  // The next `size` bytes, consumed, or nullptr (and the reader failed) when fewer are left.
  const uint8_t* take(size_t size) {
    if (size <= bytes_.size() - pos_ && error_.empty()) {
      const uint8_t* p = bytes_.data() + pos_;
      pos_ += size;
      return p;
    }
    readBytesSlow(nullptr, size);
    return nullptr;
  }
  // The next `size` bytes without consuming them, or nullptr when fewer are left or the reader
  // has failed (which a peek never does itself). Readers of fixed layouts look ahead with it
  // and `skip` what they took, or fall back to the general reads at the same place.
  const uint8_t* peek(size_t size) const {
    return size <= bytes_.size() - pos_ && error_.empty() ? bytes_.data() + pos_ : nullptr;
  }
  // Consumes `size` bytes a successful peek of at least `size` has shown.
  void skip(size_t size) { pos_ += size; }
  int32_t readInt32() {
    int32_t value = 0;
    readBytes(&value, 4);
    return value;
  }
  uint32_t readUInt32() { return static_cast<uint32_t>(readInt32()); }
  // A count of items that take at least `minItemBytes` each: fails on a negative count or one
  // the remaining bytes cannot hold, and then returns 0.
  int32_t readCount(size_t minItemBytes) {
    if (const uint8_t* p = peek(4)) {
      int32_t count;
      std::memcpy(&count, p, 4);
      if (count >= 0 &&
          (minItemBytes == 0 || static_cast<size_t>(count) <= (remaining() - 4) / minItemBytes)) {
        pos_ += 4;
        return count;
      }
    }
    return readCountSlow(minItemBytes);
  }
  // The string encoding: int32 L = length + 1, then L bytes when L != 1 (text up to the first
  // zero byte). Carriage returns are removed when the setting says so.
  std::string readString();
  // The same into `text`, which is left as it was when the read fails.
  void readString(std::string& text);
  // Marks the reader failed with `reason` (the first reason is kept).
  void fail(std::string reason);

 private:
  bool readBytesSlow(void* out, size_t size);
  int32_t readCountSlow(size_t minItemBytes);
  void readStringSlow(std::string& text);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  uint32_t fileVersion_;
  std::string error_;
};

class DataWriter {
 public:
  // Starts with the version header (DataVersion unless given). Records are laid out for that
  // version: an older one writes the layout an older editor wrote (fixtures of old files).
  DataWriter();
  explicit DataWriter(uint32_t version);

  uint32_t version() const { return version_; }

  void writeBytes(const void* data, size_t size);
  void writeInt32(int32_t value) { writeBytes(&value, 4); }
  // Written up to its first zero byte, as int32 L = length + 1, then the text and a zero
  // byte when L != 1.
  void writeString(std::string_view text);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t version_;
};

// Removes every byte 0x0D.
void RemoveCarriageReturns(std::string& text);

}  // namespace kestrova::records

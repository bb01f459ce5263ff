/*
 * Does the out-of-line work of the binary streams: the checked and failing reads, string decoding,
 * the writer and the shared settings. Counts and byte reads that the inline fast paths turn down
 * are examined again here from the same position, then read or recorded as the reader's error.
 * That error is sticky, so a caller can run a series of reads and test ok() once afterwards.
 */
#include "records/data_io.h"

#include <algorithm>

#include "diag/report_log.h"

namespace kestrova::records {

SerializationSettings& settings() {
  static SerializationSettings instance;
  return instance;
}

void InitSerialization() {
  auto& s = settings();
  s.dataVersion = kDataVersion;
  s.stripCarriageReturns = true;
}

DataReader::DataReader(std::span<const uint8_t> bytes, uint32_t fileVersion)
    : bytes_(bytes), fileVersion_(fileVersion) {}

void DataReader::fail(std::string reason) {
  if (error_.empty()) error_ = reason.empty() ? "unreadable data" : std::move(reason);
}

bool DataReader::readBytesSlow(void* out, size_t size) {
  if (!ok()) return false;
  if (size > remaining()) {
    fail(diag::format("truncated at byte %zu (wanted %zu, %zu left)", position(), size, remaining()));
    return false;
  }
  if (size && out) std::memcpy(out, bytes_.data() + pos_, size);
  pos_ += size;
  return true;
}

int32_t DataReader::readCountSlow(size_t minItemBytes) {
  size_t at = position();
  int32_t count = readInt32();
  if (!ok()) return 0;
  if (count < 0) {
    fail(diag::format("negative count %d at byte %zu", count, at));
    return 0;
  }
  // Dividing avoids the overflow count * minItemBytes could cause. With 20 bytes left and items of
  // at least 8, 20 / 8 = 2, so a count of 3 fails.
  if (minItemBytes > 0 && static_cast<size_t>(count) > remaining() / minItemBytes) {
    fail(
        diag::format("count %d at byte %zu is larger than the %zu bytes left allow", count, at, remaining()));
    return 0;
  }
  return count;
}

std::string DataReader::readString() {
  std::string text;
  readString(text);
  return text;
}

void DataReader::readString(std::string& text) {
  if (const uint8_t* p = peek(4)) {
    int32_t length;
    std::memcpy(&length, p, 4);
    if (length == 1) {
      pos_ += 4;
      text.clear();
      return;
    }
    // remaining() still includes the 4 length bytes, which the peek has shown to exist, so the
    // subtraction cannot wrap. A length of 0 passes too and gives an empty text.
    if (length >= 0 && static_cast<size_t>(length) <= remaining() - 4) {
      const char* start = reinterpret_cast<const char*>(p + 4);
      pos_ += 4 + static_cast<size_t>(length);
      // Up to the first zero byte; most strings are short names.
      const char* end = start + length;
      const char* zero = length <= 16
                             ? std::find(start, end, '\0')
                             : static_cast<const char*>(std::memchr(start, 0, static_cast<size_t>(length)));
      if (!zero) zero = end;
      // A string that does not fit gets a buffer of its own length, as a new string would.
      const size_t size = static_cast<size_t>(zero - start);
      if (size <= text.capacity())
        text.assign(start, size);
      else
        text = std::string(start, size);
      if (settings().stripCarriageReturns.load(std::memory_order_relaxed) &&
          std::find(start, zero, '\r') != zero)
        RemoveCarriageReturns(text);
      return;
    }
  }
  // pos_ has not moved, so the slow path reads the same length again and can name its offset in
  // the error.
  readStringSlow(text);
}

void DataReader::readStringSlow(std::string& text) {
  size_t at = position();
  int32_t length = readInt32();
  if (!ok()) return;
  if (length == 1) {
    text.clear();
    return;
  }
  if (length < 0 || static_cast<size_t>(length) > remaining()) {
    fail(diag::format("string length %d at byte %zu is larger than the %zu bytes left", length, at,
                      remaining()));
    return;
  }
  const char* start = reinterpret_cast<const char*>(bytes_.data() + pos_);
  pos_ += static_cast<size_t>(length);
  text = std::string(start, std::find(start, start + length, '\0'));
  if (settings().stripCarriageReturns.load(std::memory_order_relaxed)) RemoveCarriageReturns(text);
}

DataWriter::DataWriter() : DataWriter(DataVersion()) {}

DataWriter::DataWriter(uint32_t version) : version_(version) {
  bytes_.reserve(4096);
  writeBytes(&version, 4);
}

void DataWriter::writeBytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void DataWriter::writeString(std::string_view text) {
  // Without a zero byte find gives npos, which min turns into the full size. "ab" is written as 3,
  // 'a', 'b', 0 (7 bytes); an empty text is just the length 1 (4 bytes).
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  writeInt32(static_cast<int32_t>(text.size() + 1));
  if (text.empty()) return;
  writeBytes(text.data(), text.size());
  bytes_.push_back(0);
}

void RemoveCarriageReturns(std::string& text) {
  std::erase(text, '\r');
}

}  // namespace kestrova::records

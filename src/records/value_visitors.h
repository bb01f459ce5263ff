/*
 * Moves a record's plain child values between memory and a byte stream, with one visitor for each
 * direction. A list travels as an int32 count followed by its elements, while a lone int32 has no
 * count. The name passed to each call is ignored, so a value is known only by its place in the
 * stream: reading must visit the children in the same order as writing did.
 */
#pragma once
// The binary form of a record's plain child values (counted int32s, int16s, bytes and strings,
// one int32), shared by the readers and writers that differ only in how they walk nested records.
#include <string>
#include <string_view>
#include <vector>

#include "records/data_io.h"
#include "records/data_record.h"
#include "records/inherit_flags.h"

namespace kestrova::records {

class ValueReader : public ChildVisitor {
 public:
  // Keeps a reference, so the DataReader must outlive the visitor.
  explicit ValueReader(DataReader& in) : in_(in) {}
  void int32s(std::string_view, std::vector<int32_t>& values) override {
    int32_t count = in_.readCount(4);
    values.resize(static_cast<size_t>(count));
    // An empty list has no element bytes, and data() may then be null, so the read is skipped.
    if (count) in_.readBytes(values.data(), values.size() * 4);
  }
  void int16s(std::string_view, std::vector<int16_t>& values) override {
    // The count is in elements, not bytes: a count of 3 is followed by 3 * 2 = 6 bytes.
    int32_t count = in_.readCount(2);
    values.resize(static_cast<size_t>(count));
    if (count) in_.readBytes(values.data(), values.size() * 2);
  }
  void bytes(std::string_view, std::vector<uint8_t>& values) override {
    int32_t count = in_.readCount(1);
    values.resize(static_cast<size_t>(count));
    if (count) in_.readBytes(values.data(), values.size());
  }
  void inheritFlags(std::string_view, InheritFlags& flags) override { ReadInheritFlags(in_, flags); }
  void strings(std::string_view, std::vector<std::string>& values) override {
    int32_t count = in_.readCount(4);
    values.resize(static_cast<size_t>(count));
    for (auto& value : values) value = in_.readString();
  }
  void int32(std::string_view, int32_t& value) override {
    int32_t read = in_.readInt32();
    // A failed read leaves the field at its previous value, unlike the lists, which are resized
    // before their elements are read.
    if (in_.ok()) value = read;
  }

 protected:
  DataReader& in_;
};

class ValueWriter : public ChildVisitor {
 public:
  explicit ValueWriter(DataWriter& out) : out_(out) {}
  void int32s(std::string_view, std::vector<int32_t>& values) override {
    out_.writeInt32(static_cast<int32_t>(values.size()));
    out_.writeBytes(values.data(), values.size() * 4);
  }
  void int16s(std::string_view, std::vector<int16_t>& values) override {
    out_.writeInt32(static_cast<int32_t>(values.size()));
    out_.writeBytes(values.data(), values.size() * 2);
  }
  void bytes(std::string_view, std::vector<uint8_t>& values) override {
    out_.writeInt32(static_cast<int32_t>(values.size()));
    out_.writeBytes(values.data(), values.size());
  }
  void inheritFlags(std::string_view, InheritFlags& flags) override {
    // Same layout as bytes(): the count, then one byte per flag.
    out_.writeInt32(static_cast<int32_t>(flags.size()));
    out_.writeBytes(flags.data(), flags.size());
  }
  void strings(std::string_view, std::vector<std::string>& values) override {
    // Counts strings, not characters; writeString handles each string's own form.
    out_.writeInt32(static_cast<int32_t>(values.size()));
    for (auto& value : values) out_.writeString(value);
  }
  void int32(std::string_view, int32_t& value) override { out_.writeInt32(value); }

 protected:
  DataWriter& out_;
};

}  // namespace kestrova::records

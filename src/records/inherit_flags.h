#pragma once
// The inherit flags of a definition: one byte per property group, non-zero = the group comes
// from the linked palette entry. Every kind has at most 37 groups, so a list of that length
// (and a few extra flags a file may carry) is held inside the definition; a stage holds tens
// of thousands of definitions, and one heap block each cost a good part of loading it. A
// longer list moves to the heap as a whole. Used like a std::vector<uint8_t>.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace kestrova::records {

class InheritFlags {
 public:
  using value_type = uint8_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;
  static constexpr size_t kInline = 40;

  InheritFlags() = default;
  InheritFlags(size_t count, uint8_t value) { assign(count, value); }
  InheritFlags(std::initializer_list<uint8_t> values) { assign(values.begin(), values.end()); }
  InheritFlags(const InheritFlags& other) { assign(other.begin(), other.end()); }
  InheritFlags& operator=(const InheritFlags& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  InheritFlags(InheritFlags&& other) noexcept { take(other); }
  InheritFlags& operator=(InheritFlags&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return heap_ ? heap_.get() : inline_; }
  const uint8_t* data() const { return heap_ ? heap_.get() : inline_; }
  uint8_t& operator[](size_t index) { return data()[index]; }
  uint8_t operator[](size_t index) const { return data()[index]; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  operator std::span<const uint8_t>() const { return {data(), size_}; }

  void assign(size_t count, uint8_t value) {
    setSize(count, false);
    std::memset(data(), value, count);
  }
  void assign(const uint8_t* first, const uint8_t* last) {
    const size_t count = static_cast<size_t>(last - first);
    setSize(count, false);
    if (count) std::memmove(data(), first, count);
  }
  // New flags take `value`; surplus ones are dropped.
  void resize(size_t count, uint8_t value = 0) {
    const size_t old = size_;
    setSize(count, true);
    if (count > old) std::memset(data() + old, value, count - old);
  }
  void push_back(uint8_t value) { resize(size_ + 1, value); }
  void pop_back() { resize(size_ - 1); }
  uint8_t* insert(uint8_t* at, uint8_t value) {
    const size_t index = static_cast<size_t>(at - data());
    resize(size_ + 1);
    uint8_t* p = data();
    std::memmove(p + index + 1, p + index, size_ - 1 - index);
    p[index] = value;
    return p + index;
  }

  friend bool operator==(const InheritFlags& a, const InheritFlags& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const InheritFlags& a, const std::vector<uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Sizes the list to `count`, keeping the first flags when `keep` (the new ones undefined).
  void setSize(size_t count, bool keep) {
    if (count <= kInline) {
      if (heap_) {
        if (keep) std::memcpy(inline_, heap_.get(), std::min<size_t>(count, size_));
        heap_.reset();
      }
    } else if (count > capacity_) {
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(count);
      if (keep) std::memcpy(grown.get(), data(), std::min<size_t>(count, size_));
      heap_ = std::move(grown);
      capacity_ = static_cast<uint32_t>(count);
    }
    if (!heap_) capacity_ = kInline;
    size_ = static_cast<uint32_t>(count);
  }
  void take(InheritFlags& other) {
    if (other.heap_) {
      heap_ = std::move(other.heap_);
      capacity_ = other.capacity_;
    } else {
      heap_.reset();
      capacity_ = kInline;
      std::memcpy(inline_, other.inline_, other.size_);
    }
    size_ = other.size_;
    other.size_ = 0;
    other.capacity_ = kInline;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
  uint8_t inline_[kInline];
  std::unique_ptr<uint8_t[]> heap_;  // every flag, when there are more than kInline
};

class DataReader;
// int32 count, then that many flags (the byte-list encoding). On a failed read the flags end
// up empty, as a byte list read by the generic reader does.
void ReadInheritFlags(DataReader& in, InheritFlags& flags);

}  // namespace kestrova::records

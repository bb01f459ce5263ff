#pragma once
// Bounds-checked element access with the program's index-error convention: a bad index writes
// "err V[%d] ( %d , %d )" (arrays) or "err L[%d] ( %d , %d )" (lists) — index, element count,
// element size — to the logs, asks the program to close, and the caller carries on with
// element 0 (or a zeroed stand-by element for an empty container) until the window closes.
#include <cstddef>
#include <vector>

namespace kestrova::diag {

// Writes the index-error line and requests the close. kind is 'V' or 'L'.
void indexError(char kind, long long index, size_t count, size_t elementSize);

template <typename T>
T& standby() {
  static thread_local T element{};
  element = T{};
  return element;
}

// Array access: element 0 on a bad index.
template <typename T, size_t N>
T& at(T (&array)[N], long long index) {
  if (index < 0 || static_cast<size_t>(index) >= N) {
    indexError('V', index, N, sizeof(T));
    return array[0];
  }
  return array[index];
}

template <typename T, size_t N>
const T& at(const T (&array)[N], long long index) {
  if (index < 0 || static_cast<size_t>(index) >= N) {
    indexError('V', index, N, sizeof(T));
    return array[0];
  }
  return array[index];
}

// List access: element 0 on a bad index, or a zeroed stand-by element when the list is empty.
template <typename T, typename Alloc>
T& at(std::vector<T, Alloc>& list, long long index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    indexError('L', index, list.size(), sizeof(T));
    return list.empty() ? standby<T>() : list[0];
  }
  return list[static_cast<size_t>(index)];
}

template <typename T, typename Alloc>
const T& at(const std::vector<T, Alloc>& list, long long index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    indexError('L', index, list.size(), sizeof(T));
    return list.empty() ? standby<T>() : list[0];
  }
  return list[static_cast<size_t>(index)];
}

}  // namespace kestrova::diag

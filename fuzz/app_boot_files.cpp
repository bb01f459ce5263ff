// The reader of Boot.dat and Window.dat on any bytes.
//
// The fuzz programs link the data and media libraries, not the shell, so the reader's one
// source file is compiled in here.
#include "app/boot_files.cpp"

#include "diag/error_box.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrova::diag::setBoxHandler([](std::string_view, std::string_view, kestrova::diag::BoxStyle) {
    return kestrova::diag::BoxAnswer::Ok;
  });
  int32_t fields[5] = {};
  kestrova::app::readIntRecord(data, size, fields, 5);
  int32_t two[2] = {};
  kestrova::app::readIntRecord(data, size, two, 2);
  return 0;
}

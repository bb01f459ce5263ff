// The WAV reader and the conversion to the mixer's format on any bytes.
#include "sound/wav.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrova::sound;
  WavParse parse = parseWav({data, size});
  if (parse.wav) {
    auto stereo = convertPcm(parse.wav->format, parse.wav->samples, 44100, 2);
    auto mono = convertPcm(parse.wav->format, parse.wav->samples, 22050, 1);
    (void)stereo;
    (void)mono;
  }
  return 0;
}

#include "platform/sdl/sdl_audio.h"

#include "diag/report_log.h"

#include <SDL.h>

#include <cstring>

namespace kestrova {

SdlAudioDevice::~SdlAudioDevice() {
  close();
}

bool SdlAudioDevice::open(const AudioFormat& wanted, Callback callback) {
  close();
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      diag::reportf("SDL audio : %s", SDL_GetError());
      return false;
    }
    startedSubsystem_ = true;
  }
  callback_ = std::move(callback);
  SDL_AudioSpec want{};
  want.freq = wanted.sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = 1024;
  want.callback = &SdlAudioDevice::feed;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No format changes allowed: SDL converts, so the mixer always renders what it was built for.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    diag::reportf("SDL audio : %s", SDL_GetError());
    callback_ = nullptr;
    if (startedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    startedSubsystem_ = false;
    return false;
  }
  format_ = {have.freq, have.channels};
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioDevice::close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for a running callback to finish
    device_ = 0;
  }
  callback_ = nullptr;
  if (startedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  startedSubsystem_ = false;
}

void SdlAudioDevice::feed(void* self, uint8_t* stream, int bytes) {
  auto* device = static_cast<SdlAudioDevice*>(self);
  int frameBytes = static_cast<int>(sizeof(int16_t)) * device->format_.channels;
  if (!device->callback_ || frameBytes <= 0) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  device->callback_(reinterpret_cast<int16_t*>(stream), bytes / frameBytes);
}

bool SdlAudioDevice::convert(const PcmSource& source, std::vector<int16_t>& out) {
  SDL_AudioFormat from = 0;
  switch (source.bitsPerSample) {
    case 8:
      from = AUDIO_U8;
      break;
    case 16:
      from = AUDIO_S16LSB;
      break;
    case 32:
      from = AUDIO_S32LSB;
      break;
    default:
      return false;  // 24-bit: SDL 2 has no such format; the caller converts
  }
  if (source.channels < 1 || source.channels > 8 || format_.channels <= 0) return false;
  // SDL 2's resampling stream drops its last thousand or so frames at the flush, which cuts
  // short sound effects off; rate changes are left to the caller's own converter.
  if (source.sampleRate != format_.sampleRate) return false;
  SDL_AudioStream* stream =
      SDL_NewAudioStream(from, static_cast<Uint8>(source.channels), source.sampleRate, AUDIO_S16SYS,
                         static_cast<Uint8>(format_.channels), format_.sampleRate);
  if (!stream) return false;
  bool ok = SDL_AudioStreamPut(stream, source.data, static_cast<int>(source.size)) == 0 &&
            SDL_AudioStreamFlush(stream) == 0;
  out.clear();
  // After a flush the stream hands its data out in pieces; take them until none is left.
  while (ok) {
    int available = SDL_AudioStreamAvailable(stream);
    if (available <= 0) break;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(available) / sizeof(int16_t));
    int got = SDL_AudioStreamGet(stream, out.data() + at, available);
    if (got <= 0) {
      out.resize(at);
      ok = got == 0;
      break;
    }
    out.resize(at + static_cast<size_t>(got) / sizeof(int16_t));
  }
  SDL_FreeAudioStream(stream);
  if (!ok) out.clear();
  return ok;
}

}  // namespace kestrova

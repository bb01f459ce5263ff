#pragma once
// The optional MIDI library: a whole-file player with a list of music numbers, loop option,
// stop, pause, master volume and a status query. The one we ship is FluidSynth's own file
// player on the shared synth; it is used only when the settings ask for it.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

class FluidSynthOutput;

// Result of calls that return a value: 0 success.
inline constexpr int kLibraryOk = 0;
inline constexpr int kLibraryMissingFunction = 15;

struct MidiLibraryStatus {  // the 20-byte player status
  int32_t state = 0;        // 1 playing
  int32_t tempo = 0;
  int32_t tick = 0;
  int32_t time = 0;  // milliseconds
  int32_t loopCount = 0;
};

class MidiLibrary {
 public:
  virtual ~MidiLibrary() = default;
  virtual int openDevice(int device) = 0;
  virtual void closeDevice() = 0;
  virtual int addListFromFile(const std::string& storedName, int option, int musicNumber) = 0;
  // option bit 0: loop.
  virtual int play(int option, int musicNumber, int seek, int fadeIn, int keyShift) = 0;
  virtual void stop(int fadeOut) = 0;
  virtual void pause() = 0;
  // -127 (silent) .. 0 (full).
  virtual void setMasterVolume(int volume) = 0;
  virtual void getPlayerStatus(MidiLibraryStatus& status) = 0;
};

// FluidSynth's file player on `synth`; null when there is no synth.
std::unique_ptr<MidiLibrary> createFluidMidiLibrary(const paths::PathResolver& resolver,
                                                    FluidSynthOutput* synth);

}  // namespace kestrova::sound

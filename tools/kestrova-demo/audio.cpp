/*
 * Builds sounds and music in memory as file bytes. An effect becomes 16-bit samples, which can
 * then be wrapped as WAV; both steps need the same rate, or pitch and length change. A score is
 * first parsed whole into per-track events at absolute ticks, and only then sorted and written as
 * MIDI chunks, so a bad line yields no partial file. The small append helpers differ in byte order
 * because WAV numbers are little-endian and MIDI numbers big-endian.
 */
#include "kestrova-demo/audio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

namespace kestrova::demo {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A four-character chunk tag.
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}
// MIDI variable-length number: seven bits a byte, highest group first, with the top bit set on all
// but the last. The groups are gathered lowest first and then emitted backwards, so 480 becomes
// 0x83 0x60. Five bytes are enough for 32 bits.
void putVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = v & 0x7F;
  while (v >>= 7) bytes[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
  while (n--) out.push_back(bytes[n]);
}

constexpr double kPi = 3.14159265358979323846;

// Parses "C4", "F#3", "Bb5" or a plain key number; -1 when it is none of these.
int parseKey(std::string_view s) {
  if (s.empty()) return -1;
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    int v = std::atoi(std::string(s).c_str());
    return v >= 0 && v < 128 ? v : -1;
  }
  static const std::map<char, int> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                           {'G', 7}, {'A', 9}, {'B', 11}};
  // Only the first letter is upper-cased, so a lower-case 'b' after it can still mean a flat:
  // "bb5" and "Bb5" are the same key.
  auto it = base.find(static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
  if (it == base.end()) return -1;
  int key = it->second;
  size_t i = 1;
  if (i < s.size() && s[i] == '#')
    key += 1, ++i;
  else if (i < s.size() && s[i] == 'b')
    key -= 1, ++i;
  if (i >= s.size()) return -1;
  int octave = std::atoi(std::string(s.substr(i)).c_str());
  // Octave -1 starts at key 0, so C4 is (4 + 1) * 12 + 0 = 60 and Bb5 is 6 * 12 + 10 = 82.
  int v = (octave + 1) * 12 + key;
  return v >= 0 && v < 128 ? v : -1;
}

struct Event {
  uint32_t tick;
  int order;  // note-offs before note-ons at the same tick
  std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<uint8_t> encodeWav16(const std::vector<int16_t>& samples, int rate) {
  std::vector<uint8_t> out;
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  putTag(out, "RIFF");
  // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the format chunk and
  // 8 for the data header make 36.
  put32(out, 36 + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, static_cast<uint32_t>(rate));
  put32(out, static_cast<uint32_t>(rate * 2));
  put16(out, 2);
  put16(out, 16);
  putTag(out, "data");
  put32(out, dataBytes);
  for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
  return out;
}

std::vector<int16_t> synthesize(const Effect& e, int rate) {
  size_t count = static_cast<size_t>(e.seconds * rate);
  std::vector<int16_t> out(count);
  double phase = 0;
  // The xorshift step below maps zero to zero, so a zero seed would never produce noise.
  uint32_t noise = e.seed ? e.seed : 1;
  double held = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / rate;
    double progress = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
    double hz = e.startHz + (e.endHz - e.startHz) * progress;
    if (e.vibratoHz > 0) hz *= 1.0 + e.vibratoDepth * std::sin(2 * kPi * e.vibratoHz * t);
    double before = phase;
    // Phase counts cycles and is accumulated sample by sample, so a changing frequency bends the
    // wave without a jump. Keeping just the fraction holds it in 0..1 for the wave shapes.
    phase += hz / rate;
    phase -= std::floor(phase);
    double v = 0;
    switch (e.wave) {
      case Effect::Wave::Square:
        v = phase < 0.5 ? 1 : -1;
        break;
      case Effect::Wave::Triangle:
        v = 4 * std::abs(phase - 0.5) - 1;
        break;
      case Effect::Wave::Sine:
        v = std::sin(2 * kPi * phase);
        break;
      case Effect::Wave::Noise:
        // With a positive frequency below the rate, phase drops only when it wraps, so the
        // frequency sets how often the noise changes. Until the first wrap the held value is 0,
        // which is silence.
        if (phase < before) {  // a new noise step each period
          noise ^= noise << 13;
          noise ^= noise >> 17;
          noise ^= noise << 5;
          held = (noise & 0xFFFF) / 32767.5 - 1.0;
        }
        v = held;
        break;
    }
    // Short attack, linear release over the whole sound.
    double envelope = std::min(1.0, t / 0.005) * (1.0 - progress);
    // The envelope is zero at the first sample and, through progress, at the last, so the sound
    // starts and ends without a click. Clamping before scaling keeps a large volume from
    // overflowing 16 bits.
    out[i] = static_cast<int16_t>(std::lround(std::clamp(v * envelope * e.volume, -1.0, 1.0) * 32000));
  }
  return out;
}

// On failure the result is empty and `error` names the line; on success `error` is left untouched.
std::vector<uint8_t> compileScore(std::string_view text, std::string& error) {
  constexpr uint32_t kDivision = 480;  // ticks per quarter note
  constexpr uint32_t kSixteenth = kDivision / 4;
  int tempo = 120;
  struct Track {
    int channel = 0, program = 0, velocity = 96;
    std::vector<Event> events;
    uint32_t tick = 0;
  };
  std::vector<Track> tracks;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return std::vector<uint8_t>{};
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos && (hash == 0 || line[hash - 1] == ' '))
      line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "tempo") {
      // A single tempo serves the whole piece: a later tempo line replaces an earlier one, even
      // between tracks.
      words >> tempo;
      if (tempo < 20 || tempo > 400) return fail("tempo out of range");
    } else if (word == "loop") {
    } else if (word == "track") {
      Track t;
      // Numbers left off the end keep the Track defaults, so "track 3" means program 0 and
      // velocity 96.
      words >> t.channel >> t.program >> t.velocity;
      if (t.channel < 0 || t.channel > 15 || t.program < 0 || t.program > 127 || t.velocity < 1 ||
          t.velocity > 127)
        return fail("bad track line");
      tracks.push_back(t);
    } else {
      if (tracks.empty()) return fail("notes before the first track line");
      // Note lines continue the latest track from its current tick, so a part may span several
      // lines.
      Track& t = tracks.back();
      // Re-read the line as a sequence of note tokens; a chord may hold spaces.
      std::string rest = line;
      size_t pos = 0;
      while (pos < rest.size()) {
        while (pos < rest.size() && std::isspace(static_cast<unsigned char>(rest[pos]))) ++pos;
        if (pos >= rest.size()) break;
        std::vector<std::string> names;
        if (rest[pos] == '[') {
          size_t close = rest.find(']', pos);
          if (close == std::string::npos) return fail("unclosed chord");
          std::istringstream chord(rest.substr(pos + 1, close - pos - 1));
          std::string n;
          while (chord >> n) names.push_back(n);
          pos = close + 1;
        } else {
          size_t end = pos;
          while (end < rest.size() && rest[end] != '/' &&
                 !std::isspace(static_cast<unsigned char>(rest[end])))
            ++end;
          names.push_back(rest.substr(pos, end - pos));
          pos = end;
        }
        if (pos >= rest.size() || rest[pos] != '/') return fail("a note needs /LENGTH");
        ++pos;
        size_t end = pos;
        while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
        int length = std::atoi(rest.substr(pos, end - pos).c_str());
        pos = end;
        // A missing number reads as 0 and is refused here too.
        if (length <= 0 || length > 256) return fail("bad note length");
        // "C4/4" lasts 4 * 120 = 480 ticks and is released min(60, 30) = 30 ticks early, at 450; a
        // sixteenth is released after 105 of its 120.
        uint32_t duration = static_cast<uint32_t>(length) * kSixteenth;
        for (const std::string& n : names) {
          if (n == "R" || n == "r") continue;
          int key = parseKey(n);
          if (key < 0) return fail("bad note " + n);
          uint8_t status = static_cast<uint8_t>(t.channel);
          // Slightly detached notes so repeated pitches are heard.
          uint32_t off = t.tick + duration - std::min<uint32_t>(duration / 8, 30);
          t.events.push_back({t.tick,
                              1,
                              {static_cast<uint8_t>(0x90 | status), static_cast<uint8_t>(key),
                               static_cast<uint8_t>(t.velocity)}});
          t.events.push_back({off, 0, {static_cast<uint8_t>(0x80 | status), static_cast<uint8_t>(key), 64}});
        }
        // Advances once per token, after the loop, so chord notes start together and a rest still
        // takes up time.
        t.tick += duration;
      }
    }
  }
  if (tracks.empty()) return fail("no tracks");

  std::vector<uint8_t> out;
  putTag(out, "MThd");
  put32be(out, 6);
  out.push_back(0), out.push_back(1);  // format 1
  // The extra track is the one holding the tempo.
  out.push_back(0), out.push_back(static_cast<uint8_t>(tracks.size() + 1));
  out.push_back(static_cast<uint8_t>(kDivision >> 8)), out.push_back(static_cast<uint8_t>(kDivision));

  // Takes the events by value, since sorting changes them, and builds the body first because its
  // length precedes it in the chunk.
  auto writeTrack = [&](std::vector<Event> events) {
    // A chord's events are stored on, off, on, off, so they are out of time order until sorted;
    // the unsigned tick differences below would wrap otherwise.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    uint32_t last = 0;
    for (const Event& e : events) {
      putVarLen(body, e.tick - last);
      last = e.tick;
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    putVarLen(body, 0);
    // The end-of-track event, which must close each MIDI track.
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    putTag(out, "MTrk");
    put32be(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  };

  // Tempo 120 gives 500000, written as 07 A1 20. The slowest allowed, 20, gives 3000000, which
  // still fits the three bytes.
  uint32_t microsPerQuarter = static_cast<uint32_t>(60000000 / tempo);
  writeTrack({{0,
               0,
               {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsPerQuarter >> 16),
                static_cast<uint8_t>(microsPerQuarter >> 8), static_cast<uint8_t>(microsPerQuarter)}}});
  for (Track& t : tracks) {
    // Order -1 puts the program change ahead of a note starting at tick 0, though it is appended
    // last.
    t.events.push_back({0, -1, {static_cast<uint8_t>(0xC0 | t.channel), static_cast<uint8_t>(t.program)}});
    writeTrack(t.events);
  }
  return out;
}

}  // namespace kestrova::demo

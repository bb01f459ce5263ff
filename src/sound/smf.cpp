#include "sound/smf.h"

#include "diag/report_log.h"

#include <algorithm>
#include <cstring>

namespace kestrova::sound {
namespace {

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void logInit(std::string_view name, const char* what) {
  diag::reportf("Midi %s Init %s", std::string(name).c_str(), what);
}

struct TrackReader {
  std::span<const uint8_t> bytes;
  SmfSong& song;
  std::vector<SmfEvent>& out;
  bool damaged = false;

  // Reads the events of one track chunk body [pos, end). Returns the track's final tick.
  uint64_t read(size_t pos, size_t end) {
    uint64_t tick = 0;
    uint8_t running = 0;
    auto region = bytes.first(end);
    while (pos < end) {
      uint32_t delta = 0;
      if (!readVlq(region, pos, delta) || pos >= end) {
        damaged = true;
        return tick;
      }
      tick += delta;
      uint8_t status = region[pos];
      if (status & 0x80) {
        ++pos;
        // Only channel messages set the running status; system exclusive and meta events
        // between them leave it as it was.
        if (status < 0xF0) running = status;
      } else if (running != 0) {
        status = running;
      } else {
        damaged = true;  // a data byte with no status to run on
        return tick;
      }
      size_t start = pos;
      if (status == 0xF0 || status == 0xF7) {
        uint32_t length = 0;
        if (!readVlq(region, pos, length) || length > end - pos) {
          damaged = true;
          return tick;
        }
        pos += length;
      } else if (status == 0xFF) {
        if (pos >= end) {
          damaged = true;
          return tick;
        }
        uint8_t type = region[pos++];
        uint32_t length = 0;
        if (!readVlq(region, pos, length) || length > end - pos) {
          damaged = true;
          return tick;
        }
        pos += length;
        if (type == 0x2F) return tick;  // end of track: not stored
      } else {
        size_t need = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
        if (need > end - pos) {
          damaged = true;
          return tick;
        }
        pos += need;
      }
      SmfEvent e;
      e.tick = tick;
      e.status = status;
      e.offset = static_cast<uint32_t>(song.data.size());
      e.size = static_cast<uint32_t>(pos - start);
      song.data.insert(song.data.end(), region.begin() + static_cast<ptrdiff_t>(start),
                       region.begin() + static_cast<ptrdiff_t>(pos));
      out.push_back(e);
    }
    // The chunk ended without an end-of-track event: the track ends with its last event.
    damaged = true;
    return tick;
  }
};

void computePlayLength(SmfSong& song) {
  uint32_t tempo = kDefaultTempo;
  uint64_t tempoTick = 0;
  double seconds = 0.0;
  for (const SmfEvent& e : song.events) {
    if (e.status != 0xFF || e.size < 2) continue;
    const uint8_t* d = &song.data[e.offset];
    if (d[0] == 0x51 && d[1] == 3 && e.size >= 5) {
      seconds += static_cast<double>(e.tick - tempoTick) * secondsPerTick(song.division, tempo);
      tempo = static_cast<uint32_t>(d[2]) << 16 | d[3] << 8 | d[4];
      tempoTick = e.tick;
    } else if (d[0] == 0x2F) {
      seconds += static_cast<double>(e.tick - tempoTick) * secondsPerTick(song.division, tempo);
    }
  }
  song.playLength = seconds;
}

void rebuildImage(SmfSong& song, std::span<const uint8_t> source, std::string_view name) {
  std::vector<uint8_t>& img = song.image;
  img.clear();
  img.reserve(kSmfFirstEvent + song.data.size() + song.events.size() * 3);
  const uint8_t header[] = {'M', 'T',        'h',        'd', 0,   0,   0,   6, 0, 0, 0,
                            1,   source[12], source[13], 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  img.insert(img.end(), std::begin(header), std::end(header));
  uint64_t previous = 0;
  bool clamped = false;
  for (const SmfEvent& e : song.events) {
    uint64_t delta = e.tick - previous;
    previous = e.tick;
    if (delta > kMaxVlq) {
      // A gap of days cannot be written as one delta; keep the order and shorten the gap.
      delta = kMaxVlq;
      clamped = true;
    }
    writeVlq(img, static_cast<uint32_t>(delta));
    img.push_back(e.status);
    img.insert(img.end(), song.data.begin() + e.offset, song.data.begin() + e.offset + e.size);
  }
  if (clamped) logInit(name, "間隔が長すぎるイベントを詰めました");
  uint32_t length = static_cast<uint32_t>(img.size() - kSmfFirstEvent);
  img[18] = static_cast<uint8_t>(length >> 24);
  img[19] = static_cast<uint8_t>(length >> 16);
  img[20] = static_cast<uint8_t>(length >> 8);
  img[21] = static_cast<uint8_t>(length);
}

}  // namespace

bool readVlq(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= bytes.size()) return false;
    uint8_t b = bytes[pos++];
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;  // four bytes at most: a fifth continuation is not read
}

void writeVlq(std::vector<uint8_t>& out, uint32_t value) {
  value = std::min(value, kMaxVlq);
  uint8_t buffer[4];
  int n = 0;
  buffer[n++] = value & 0x7F;
  while (value >>= 7) buffer[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  while (n > 0) out.push_back(buffer[--n]);
}

double secondsPerTick(uint16_t division, uint32_t tempo) {
  if (division & 0x8000) {
    int fps = -static_cast<int8_t>(division >> 8);
    int ticksPerFrame = division & 0xFF;
    if (fps <= 0 || ticksPerFrame == 0) return 0.0;
    return 1.0 / (fps * ticksPerFrame);
  }
  if (division == 0) return 0.0;
  return tempo * 1e-6 / division;
}

std::optional<SmfSong> readSmf(std::span<const uint8_t> bytes, std::string_view name) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
    logInit(name, "標準MIDIでない(4)");
    return std::nullopt;
  }
  if (be32(&bytes[4]) != 6) {
    logInit(name, "標準MIDIでない(6)");
    return std::nullopt;
  }
  if (bytes.size() < 14) {
    logInit(name, "標準MIDIでない(4)");
    return std::nullopt;
  }
  uint16_t format = be16(&bytes[8]);
  if (format == 2) {
    logInit(name, "対応フォーマットが2でない");
    return std::nullopt;
  }
  if (format > 2) {
    logInit(name, "対応フォーマットが0または1でない");
    return std::nullopt;
  }
  if (bytes.size() < 22 || std::memcmp(&bytes[14], "MTrk", 4) != 0) {
    logInit(name, "標準MIDIでない(4)");
    return std::nullopt;
  }
  SmfSong song;
  song.division = be16(&bytes[12]);
  // Every event time is divided by this; a file that gives none cannot be timed.
  if (secondsPerTick(song.division, kDefaultTempo) == 0.0) {
    logInit(name, "時間単位が0です");
    return std::nullopt;
  }
  uint16_t trackCount = be16(&bytes[10]);
  std::vector<std::vector<SmfEvent>> tracks;
  uint64_t lastTick = 0;
  bool damaged = false;
  size_t pos = 14;
  while (tracks.size() < trackCount) {
    if (pos + 8 > bytes.size()) {
      damaged = true;  // fewer tracks than the header counts
      break;
    }
    uint64_t end = static_cast<uint64_t>(pos) + 8 + be32(&bytes[pos + 4]);
    bool isTrack = std::memcmp(&bytes[pos], "MTrk", 4) == 0;
    if (end > bytes.size()) {
      damaged = true;
      end = bytes.size();
    }
    if (isTrack) {
      tracks.emplace_back();
      TrackReader reader{bytes, song, tracks.back()};
      lastTick = std::max(lastTick, reader.read(pos + 8, static_cast<size_t>(end)));
      damaged |= reader.damaged;
    }
    // The chunk lengths find the next track, so a damaged track cannot swallow the next one.
    pos = static_cast<size_t>(end);
  }
  if (damaged) logInit(name, "ファイルが壊れています(読める所まで再生します)");
  if (tracks.empty()) tracks.emplace_back();

  // The end of the song: one end-of-track event after the latest event of any track.
  SmfEvent end;
  end.tick = lastTick;
  end.status = 0xFF;
  end.offset = static_cast<uint32_t>(song.data.size());
  end.size = 2;
  song.data.push_back(0x2F);
  song.data.push_back(0x00);
  tracks.back().push_back(end);

  // Merge: smallest tick first; on equal ticks the lower track first. Tracks are in tick
  // order already, so a stable sort of their concatenation gives exactly that.
  size_t total = 0;
  for (const auto& t : tracks) total += t.size();
  song.events.reserve(total);
  for (const auto& t : tracks) song.events.insert(song.events.end(), t.begin(), t.end());
  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; });

  computePlayLength(song);
  rebuildImage(song, bytes, name);
  return song;
}

}  // namespace kestrova::sound

/*
 * Composes the fortress music as mono 16-bit samples and encodes such samples as Ogg Vorbis in
 * memory. The two functions share no state; the caller passes the samples from one to the other
 * and must give both the same rate. Encoding moves data from sample slices to blocks, packets and
 * finally pages, which are appended to the result.
 */
#include "kestrova-demo/audio.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace kestrova::demo {

// Encodes one channel at variable bitrate, quality 0.4. An empty vector means the encoder refused
// the settings, for instance the rate.
std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& samples, int rate) {
  std::vector<uint8_t> file;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return file;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_page page;
  // A page only points into memory owned by the stream, so its bytes are copied before the next
  // call on the stream.
  auto append = [&] {
    file.insert(file.end(), page.header, page.header + page.header_len);
    file.insert(file.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  // Vorbis demands these three headers first and in this order. Flushing them afterwards makes the
  // audio begin on a fresh page.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &page)) append();
  // In slices, as the encoder takes them; then the end of the stream.
  constexpr size_t kSlice = 4096;
  for (size_t at = 0; at <= samples.size(); at += kSlice) {
    const size_t n = std::min(kSlice, samples.size() - std::min(at, samples.size()));
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // Scales to -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384 becomes 0.5.
      for (size_t i = 0; i < n; ++i) buffer[0][i] = static_cast<float>(samples[at + i]) / 32768.0f;
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    // A slice may complete several blocks or none, so blocks are drawn until the encoder wants
    // more input.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is taken here, since the bitrate management below hands them out.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) append();
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &page)) append();
  // The info goes last because the encoder state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return file;
}

std::vector<int16_t> fortressLoop(int rate) {
  // Eight bars at 140 beats a minute: a marching bass in eighths under a minor arpeggio in
  // sixteenths, both square waves with a quick decay per note.
  constexpr double kBeat = 60.0 / 140.0;
  constexpr int kBars = 8;
  const int bass[kBars] = {45, 45, 41, 43, 45, 45, 40, 40};  // A2 A2 F2 G2 A2 A2 E2 E2
  const int chord[kBars][3] = {{57, 60, 64}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
                               {57, 60, 64}, {57, 60, 64}, {52, 56, 59}, {52, 56, 59}};
  const size_t total = static_cast<size_t>(kBars * 4 * kBeat * rate);
  std::vector<float> mix(total, 0.0f);
  auto note = [&](int key, double start, double length, double volume) {
    // Key 69 is 440 Hz and twelve keys make an octave, so bass key 45 gives 440 / 4 = 110 Hz.
    const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const size_t from = static_cast<size_t>(start * rate);
    const size_t count = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < count && from + i < total; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double phase = std::fmod(t * hz, 1.0);
      // Rises over 4 ms to avoid a click, then decays; a bass note of 0.214 s ends at about 28
      // percent.
      const double envelope = std::min(1.0, t / 0.004) * std::exp(-t * 6.0);
      mix[from + i] += static_cast<float>((phase < 0.5 ? 1.0 : -1.0) * envelope * volume);
    }
  };
  for (int bar = 0; bar < kBars; ++bar) {
    const double barStart = bar * 4 * kBeat;
    for (int e = 0; e < 8; ++e) note(bass[bar] + (e % 2 ? 12 : 0), barStart + e * kBeat / 2, kBeat / 2, 0.22);
    for (int s = 0; s < 16; ++s) {
      // Turns 0, 1, 2, 3 into 0, 1, 2, 1, so the arpeggio goes up the chord and back through its
      // middle note.
      const int step = s % 4 == 3 ? 1 : s % 4;
      note(chord[bar][step] + 12, barStart + s * kBeat / 4, kBeat / 4, 0.12);
    }
  }
  // One bass and one chord note sound together, peaking at 0.22 + 0.12 = 0.34, or about 10200
  // after scaling. The clamp matters only if volumes are raised.
  std::vector<int16_t> out(total);
  for (size_t i = 0; i < total; ++i)
    out[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 30000.0f));
  return out;
}

}  // namespace kestrova::demo

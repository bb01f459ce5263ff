/*
 * Plays small MIDI files built in memory through MidiStreamPlayer and checks which message reaches
 * the output on which frame. PlayerRun joins the pieces: it creates the player from SmfWriter's
 * bytes, starts it, and then renderMidi moves the player and the RecordingOutput forward together.
 * The output stamps each message with the frames rendered before it, so expected times are ticks
 * multiplied by frames per tick. Tests that read the report log start it before they create a
 * player and stop it at the end.
 */
#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "sound/midi_stream_player.h"
#include "sound/smf.h"
#include "sound/smf_writer.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;
using testing::RecordingOutput;
using Message = RecordingOutput::Message;

// At 48 kHz with 100 ticks per quarter note and the default tempo, one tick is 240 frames.
constexpr int kRate = 48000;
constexpr uint16_t kDivision = 100;
// The default tempo is half a second per quarter note: 24000 frames at 48 kHz, divided by 100
// ticks. It has to be worked out again if kRate or kDivision changes.
constexpr int64_t kFramesPerTick = 240;

uint32_t noteOn(int channel, int key) {
  // Status sits in the low byte, key in the second and velocity 0x40 in the third, so channel 0
  // and key 60 give 0x403C90. Notes compared with this must be written with velocity 0x40.
  return static_cast<uint32_t>(0x90 | channel) | key << 8 | 0x40 << 16;
}

struct PlayerRun {
  // Members are built in declaration order, so this must stay above the player, whose initialiser
  // takes it.
  RecordingOutput out;
  MidiStreamPlayer player{"test.mid", kRate, out};

  explicit PlayerRun(const std::vector<uint8_t>& file, bool loop = false) {
    // A fatal ASSERT cannot be used in a constructor, so a refused file marks the test as failed
    // and play still runs.
    EXPECT_TRUE(player.create(file));
    player.play(loop);
  }
  // Renders in uneven slices, so event times cannot depend on where a slice ends.
  void render(int64_t frames) {
    // Two floats per frame for the longest slice. The samples themselves are not examined; only
    // the recorded messages count.
    std::vector<float> buffer(2 * 777);
    MidiStreamPlayer* players[] = {&player};
    while (frames > 0) {
      // The last slice takes what is left: 7200 frames run as nine slices of 777 and one of 207.
      int n = static_cast<int>(std::min<int64_t>(frames, 777));
      renderMidi(out, players, 1, buffer.data(), n);
      frames -= n;
    }
  }
  // Keeps note-on messages of any channel in the order they arrived, so other messages cannot
  // upset an exact comparison.
  std::vector<Message> notes() const {
    std::vector<Message> v;
    for (const Message& m : out.messages)
      if ((m.word & 0xF0) == 0x90) v.push_back(m);
    return v;
  }
};

// All three tracks have a note due at tick 10, the second one after 4 + 6 ticks across its marker.
// Track order decides which is sent first. In the third track the lyric has a delta of 0, so the
// next note falls on tick 10 + 0 + 10 = 20.
TEST(MidiPlayer, EqualTicksPlayInTrackOrderAndMetaEventsKeepTheTiming) {
  SmfWriter w(1, kDivision);
  w.addTrack().event(10, {0x90, 60, 0x40}).end();
  // A marker between two notes carries its delta into the next note.
  w.addTrack().event(4, {0xFF, 0x06, 0x01, 'A'}).event(6, {0x91, 61, 0x40}).end();
  w.addTrack()
      .event(10, {0x92, 62, 0x40})
      .event(0, {0xFF, 0x05, 0x02, 'l', 'a'})
      .event(10, {0x92, 64, 0x40})
      .end();
  PlayerRun run(w.bytes());
  run.render(30 * kFramesPerTick);
  EXPECT_EQ(run.notes(), (std::vector<Message>{{10 * kFramesPerTick, noteOn(0, 60)},
                                               {10 * kFramesPerTick, noteOn(1, 61)},
                                               {10 * kFramesPerTick, noteOn(2, 62)},
                                               {20 * kFramesPerTick, noteOn(2, 64)}}));
}

TEST(MidiPlayer, RunningStatusIsPlayedAsFullMessages) {
  SmfWriter w(0, kDivision);
  // Only the first event carries the status 0x90; the other two are bare key and velocity pairs
  // that must reuse it.
  w.addTrack().event(0, {0x90, 0x3C, 0x40}).event(10, {0x3E, 0x40}).event(10, {0x40, 0x40}).end();
  PlayerRun run(w.bytes());
  run.render(30 * kFramesPerTick);
  EXPECT_EQ(run.notes(), (std::vector<Message>{{0, 0x403C90}, {2400, 0x403E90}, {4800, 0x404090}}));
  // The rebuilt image writes every status byte out.
  const auto& img = run.player.song()->image;
  // The comparison starts after the headers. Each event is its delta followed by the complete
  // message, and the closing 0, 0xFF, 0x2F, 0 is the end-of-track event.
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + kSmfFirstEvent, img.end()),
            (std::vector<uint8_t>{0, 0x90, 0x3C, 0x40, 10, 0x90, 0x3E, 0x40, 10, 0x90, 0x40, 0x40, 0, 0xFF,
                                  0x2F, 0}));
}

TEST(MidiPlayer, TempoChangeLandsOnItsFrame) {
  SmfWriter w(1, kDivision);
  // The tempo sits in a track of its own, yet it must change the timing of the notes in the other
  // track. 250000 microseconds per quarter note is half the default, so ticks after 100 last half
  // as long.
  w.addTrack().tempo(100, 250000).end();
  w.addTrack().event(150, {0x90, 60, 0x40}).event(50, {0x90, 62, 0x40}).end();
  PlayerRun run(w.bytes());
  run.render(40000);
  // 100 ticks at 240 frames, then 120 frames a tick.
  EXPECT_EQ(run.notes(), (std::vector<Message>{{30000, noteOn(0, 60)}, {36000, noteOn(0, 62)}}));
  // In seconds, ticks 0 to 100 take 0.5 and ticks 100 to 200, where the second track ends, take
  // 0.25.
  EXPECT_DOUBLE_EQ(run.player.playLength(), 0.5 + 0.25);
}

TEST(MidiPlayer, LoopsFromTheStartAfterTheLatestTrackEnds) {
  SmfWriter w(1, kDivision);
  // This track ends at tick 100 but must wait for the other one: its note comes back at 200 + 50,
  // not at 100 + 50.
  w.addTrack().event(50, {0x90, 60, 0x40}).end(50);
  w.addTrack().event(20, {0x91, 61, 0x40}).end(180);  // this track ends last, at tick 200
  PlayerRun run(w.bytes(), true);
  // One whole pass of 200 ticks and then 60 more, enough to hear both notes of the second pass.
  run.render(200 * kFramesPerTick + 60 * kFramesPerTick);
  EXPECT_EQ(run.notes(), (std::vector<Message>{{20 * kFramesPerTick, noteOn(1, 61)},
                                               {50 * kFramesPerTick, noteOn(0, 60)},
                                               {220 * kFramesPerTick, noteOn(1, 61)},
                                               {250 * kFramesPerTick, noteOn(0, 60)}}));
  EXPECT_EQ(run.player.state(), MidiStreamPlayer::State::Playing);
  EXPECT_GE(run.out.notesOff, 1);  // the loop stopped the held notes

  // The same file without looping: 300 ticks run well past its end, so the two notes sound once
  // and the player stops by itself.
  PlayerRun once(w.bytes(), false);
  once.render(300 * kFramesPerTick);
  EXPECT_EQ(once.notes().size(), 2u);
  EXPECT_EQ(once.player.state(), MidiStreamPlayer::State::Stopped);
}

TEST(MidiPlayer, LongSystemExclusiveIsSentWholeAndPadded) {
  std::vector<uint8_t> body(99, 0x11);
  body.push_back(0xF7);  // 100 bytes after the F0
  SmfWriter w(0, kDivision);
  w.addTrack().sysex(0, body).event(1, {0x90, 60, 0x40}).end();
  PlayerRun run(w.bytes());
  std::vector<uint32_t> words;
  // Packs the events into 32-bit words without rendering, to look at the layout. Two words come
  // before the event word, which holds the long flag and the byte count; the data follows four
  // bytes to a word, lowest byte first. 101 bytes therefore need 26 words after the first three.
  run.player.pack(kSmfFirstEvent, words);
  ASSERT_GE(words.size(), 3u + 26u);
  EXPECT_EQ(words[2], kEventLong | 101u);
  EXPECT_EQ(words[3] & 0xFF, 0xF0u);
  EXPECT_EQ(words[3 + 25] >> 8, 0u);  // three zero bytes pad 101 to 104
  run.render(10 * kFramesPerTick);
  ASSERT_EQ(run.out.longs.size(), 1u);
  // The padding belongs to the packed words only: the output gets the 101 real bytes, ending with
  // F7.
  EXPECT_EQ(run.out.longs[0].size(), 101u);
  EXPECT_EQ(run.out.longs[0].back(), 0xF7);
}

TEST(MidiPlayer, ManyEventsRefillTheTwoBuffersInOrder) {
  // Far more events than one 24000-byte buffer holds.
  SmfWriter w(0, kDivision);
  auto& t = w.addTrack();
  // The remainder keeps the key in 0 to 127, since a data byte with its top bit set would be read
  // as a status.
  for (int i = 0; i < 5000; ++i) t.event(1, {0x90, static_cast<uint8_t>(i % 128), 0x40});
  t.end();
  PlayerRun run(w.bytes());
  // The last note is due exactly at tick 5000, the first frame after 5000 rendered ticks, so one
  // more tick is needed to reach it.
  run.render(5001 * kFramesPerTick);
  auto notes = run.notes();
  // Must be fatal, because the loop below indexes 5000 entries.
  ASSERT_EQ(notes.size(), 5000u);
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(notes[static_cast<size_t>(i)].frame, (i + 1) * kFramesPerTick) << i;
}

TEST(MidiPlayer, PauseHoldsThePlaceAndStopRewinds) {
  SmfWriter w(0, kDivision);
  w.addTrack().event(10, {0x90, 60, 0x40}).event(10, {0x90, 62, 0x40}).end();
  PlayerRun run(w.bytes());
  // Stops between the notes: the first has sounded at tick 10 and the second is 5 ticks away.
  run.render(15 * kFramesPerTick);
  run.player.pause();
  run.render(100 * kFramesPerTick);
  EXPECT_EQ(run.notes().size(), 1u);
  run.player.play(false);
  // The recorder goes on counting frames during the pause, so the second note lands at 15 + 100 +
  // 5 = 120 ticks. The extra frame is needed because an event due on the frame after the last
  // rendered one is not sent yet.
  run.render(5 * kFramesPerTick + 1);
  ASSERT_EQ(run.notes().size(), 2u);
  EXPECT_EQ(run.notes()[1].frame, 120 * kFramesPerTick);
  run.player.stop();
  run.player.play(false);
  run.render(10 * kFramesPerTick + 1);
  ASSERT_EQ(run.notes().size(), 3u);
  // Key 60 shows that play after stop began from the first event again; the song's second note is
  // 62.
  EXPECT_EQ(run.notes()[2].word, noteOn(0, 60));
}

TEST(MidiPlayer, RefusedFilesGiveTheirMessages) {
  auto withHeader = [](std::vector<uint8_t> header) {
    SmfWriter w(0, kDivision);
    w.addTrack().end();
    auto file = w.bytes();
    // Overwrites the start of a valid file, so a row spells out only the bytes up to the one it
    // spoils. The header must not be longer than the file it is copied over.
    std::copy(header.begin(), header.end(), file.begin());
    return file;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* line;
  };
  // The two extra header bytes are really there and MTrk follows them, so the length of 8 is the
  // only thing wrong.
  std::vector<uint8_t> longHeader = {'M', 'T', 'h', 'd', 0, 0, 0,   8,   0,   0,
                                     0,   1,   0,   100, 0, 0, 'M', 'T', 'r', 'k'};
  const Case cases[] = {
      {"format 2", withHeader({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2}),
       "Midi t.mid Init 対応フォーマットが2でない"},
      {"format 3", withHeader({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 3}),
       "Midi t.mid Init 対応フォーマットが0または1でない"},
      {"header length 8", longHeader, "Midi t.mid Init 標準MIDIでない(6)"},
      {"no MThd", withHeader({'R', 'I', 'F', 'F'}), "Midi t.mid Init 標準MIDIでない(4)"},
      {"no MTrk", withHeader({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 100, 'X'}),
       "Midi t.mid Init 標準MIDIでない(4)"},
      {"empty", {}, "Midi t.mid Init 標準MIDIでない(4)"},
      {"division 0", withHeader({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0}),
       "Midi t.mid Init 時間単位が0です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory and log for each case, because the whole log is compared with one line. That
    // also shows that play on a refused file logs nothing more.
    TempDir dir;
    diag::startReportLog(dir / "Report_Game.txt");
    RecordingOutput out;
    MidiStreamPlayer player("t.mid", kRate, out);
    EXPECT_FALSE(player.create(c.file));
    EXPECT_FALSE(player.hasImage());
    player.play(true);  // does nothing without an image
    EXPECT_EQ(player.state(), MidiStreamPlayer::State::Stopped);
    EXPECT_EQ(dir.read("Report_Game.txt"), std::string(c.line) + "\n");
    diag::stopReportLog();
  }
}

TEST(MidiPlayer, DamagedTracksPlayWhatCanBeReadAndKeepTheirNeighbours) {
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  // The first track's second note lacks its velocity, and the last track claims 127
  // system-exclusive bytes where only two follow. Both are dropped, while the complete notes
  // before them still play.
  SmfWriter w(1, kDivision);
  // No end-of-track event: the chunk length ends the track, the next track is still found.
  w.addTrack().event(10, {0x90, 60, 0x40}).event(5, {0x90, 61});
  w.addTrack().event(20, {0x91, 62, 0x40}).end();
  // A system-exclusive length running past the chunk.
  w.addTrack().event(30, {0x92, 63, 0x40}).event(0, {0xF0, 0x7F, 1, 2});
  PlayerRun run(w.bytes());
  run.render(40 * kFramesPerTick);
  EXPECT_EQ(run.notes(), (std::vector<Message>{{10 * kFramesPerTick, noteOn(0, 60)},
                                               {20 * kFramesPerTick, noteOn(1, 62)},
                                               {30 * kFramesPerTick, noteOn(2, 63)}}));
  EXPECT_NE(dir.read("Report_Game.txt").find("Midi test.mid Init"), std::string::npos);

  // Cut off anywhere, the file never reads past its end.
  auto whole = w.bytes();
  // Tries each length from 0 to one byte short of the whole file. The result of create is left
  // unchecked, since a cut file may be refused or may still hold usable tracks.
  for (size_t n = 0; n < whole.size(); ++n) {
    RecordingOutput out;
    MidiStreamPlayer p("cut.mid", kRate, out);
    p.create(std::span(whole).first(n));
  }
  diag::stopReportLog();
}

TEST(MidiPlayer, OversizedSystemExclusiveIsSkippedWithoutStallingTheMusic) {
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  SmfWriter w(0, kDivision);
  // The message is larger than a 24000-byte buffer, so it cannot be sent. Its 5 ticks still count,
  // which puts the note at tick 5 + 5 = 10.
  w.addTrack().sysex(5, std::vector<uint8_t>(30000, 0x01)).event(5, {0x90, 60, 0x40}).end();
  PlayerRun run(w.bytes());
  run.render(20 * kFramesPerTick);
  EXPECT_EQ(run.notes(), (std::vector<Message>{{10 * kFramesPerTick, noteOn(0, 60)}}));
  EXPECT_TRUE(run.out.longs.empty());
  EXPECT_NE(dir.read("Report_Game.txt").find("Midi test.mid Out"), std::string::npos);
  diag::stopReportLog();
}

TEST(MidiPlayer, ASongWithNoLengthPlaysOnceEvenWhenLooping) {
  SmfWriter w(0, kDivision);
  // The note and the end of the track both fall on tick 0. Looping over no time would never let a
  // frame pass, so the player must stop after one pass although looping was asked for.
  w.addTrack().event(0, {0x90, 60, 0x40}).end();
  PlayerRun run(w.bytes(), true);
  run.render(1000);
  EXPECT_EQ(run.notes().size(), 1u);
  EXPECT_EQ(run.player.state(), MidiStreamPlayer::State::Stopped);
}

}  // namespace
}  // namespace kestrova::sound

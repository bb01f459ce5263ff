/*
 * Keeps the ranking tables of the current play in memory, enters results into them, saves them and
 * draws them. The path derived from the play state identifies the file; ensureLoaded() compares it
 * with the loaded one, so a change of stage or start setting causes a reload at the next use.
 * rank() reports the position a value would take, while enter() inserts the results, remembers the
 * new rows for marking and saves. The drawing functions outside the class hold no state and work
 * from their parameters.
 */
#include "scenes/rankings.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/title_scene.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

constexpr int kSoundRankingEntry = 16;
constexpr uint32_t kFrameColour = 240;
constexpr int kSecondFont = 1;

// A text the project lacks becomes an empty string, so headings and hints are simply left blank.
std::string textAt(const records::SystemData& system, size_t n) {
  return n < system.systemTexts.size() ? system.systemTexts[n] : std::string();
}

// A text window of the second font's style: the window picture framed.
void textWindow(DrawService& draw, gfx::Surface& target, int x, int y, int w, int h) {
  gfx::blit(target, x, y, w, h, draw.slot(kSlotWindow), 0, 0, false);
  gfx::fillRect(target, x, y, w, 1, kFrameColour);
  gfx::fillRect(target, x, y + h - 1, w, 1, kFrameColour);
  gfx::fillRect(target, x, y, 1, h, kFrameColour);
  gfx::fillRect(target, x + w - 1, y, 1, h, kFrameColour);
}

void drawRankMark(DrawService& draw, gfx::Surface& target, int x, int y) {
  gfx::blit(target, x, y, 16, 16, draw.slot(kSlotAccessory), 16, 48, true);
}

std::string valueText(int genre, int64_t value) {
  return genre == records::kGenreClearTime ? records::ClearTimeText(value) : std::to_string(value);
}

}  // namespace

std::array<bool, records::kRankingGenres> enabledGenres(const records::SystemData& system, int kind) {
  // Starts with every genre off, which is also the result for an unknown kind or a disabled
  // ranking.
  std::array<bool, records::kRankingGenres> on{};
  if (kind < 0 || static_cast<size_t>(kind) >= system.rankings.size()) return on;
  const records::RankingSetting& setting = system.rankings[static_cast<size_t>(kind)];
  if (setting.enabled == 0) return on;
  // Genres beyond the end of the project's list stay off.
  for (size_t g = 0; g < on.size() && g < setting.genres.size(); ++g) on[g] = setting.genres[g] != 0;
  return on;
}

void drawRankingTable(DrawService& draw, const records::SystemData& system, gfx::Surface& target, int x,
                      int y, const records::RankingTable& table, int genre, int genres, int marked,
                      bool english) {
  textWindow(draw, target, x + 1, y + 1, 270, 350);
  gfx::Font& font = draw.font(kSecondFont);
  // The genre titles are system texts 5 to 9; the clamp keeps the index among them.
  const std::string title = textAt(system, 5 + static_cast<size_t>(std::clamp(genre, 0, 4)));
  // The literal is UTF-8 and is converted so that it can be joined with the title and drawn as
  // Shift-JIS.
  const std::string heading = english ? "Ranking     " : text::utf8ToSjis("ランキング    ");
  font.drawText(target, x, y, heading + title);
  // Other values end in the column where entry 0's value ends (entry 0 starts at x + 144).
  const int firstDigits =
      table.entries.empty() ? 1 : static_cast<int>(std::to_string(table.entries[0].value).size());
  // With 1200 in entry 0 the edge is x + 208, so a value of 90 starts at x + 176. A value longer
  // than the first grows to the left.
  const int rightEdge = x + 144 + 16 * firstDigits;
  for (size_t i = 0; i < table.entries.size() && i < static_cast<size_t>(records::kRankingEntries); ++i) {
    const records::RankingEntry& e = table.entries[i];
    // An unused entry leaves its row blank, so later entries keep the row of their rank.
    if (!e.used) continue;
    // Row 0 holds the heading, hence the + 1 here and for the mark.
    const int rowY = y + 16 * (static_cast<int>(i) + 1);
    font.drawTextf(target, x + 16, rowY, "%d", static_cast<int>(i) + 1);
    font.drawText(target, x + 64, rowY, e.name);
    if (genre == records::kGenreClearTime) {
      // Clear times start at a fixed column and ignore the right edge.
      font.drawText(target, x + 144, rowY, valueText(genre, e.value));
    } else {
      const std::string value = valueText(genre, e.value);
      font.drawText(target, rightEdge - 16 * static_cast<int>(value.size()), rowY, value);
    }
  }
  if (genres >= 2) {
    const std::string hint = textAt(system, 25);
    // Centred on x + 136, the middle of the 270-pixel window that starts at x + 1. A hint of
    // length 10 begins at x + 56.
    font.drawText(target, x + 136 - 8 * labelLength(hint), y + 16 * (records::kRankingEntries + 1), hint);
  }
  if (marked >= 0) drawRankMark(draw, target, x, y + 16 * (marked + 1));
}

void drawResultPanel(DrawService& draw, const records::SystemData& system, gfx::Surface& target, int x, int y,
                     const std::array<bool, records::kRankingGenres>& shown,
                     const std::array<int64_t, records::kRankingGenres>& values,
                     const std::array<int, records::kRankingGenres>& ranks) {
  // A first pass measures the shown genres, because the window must be drawn before the text that
  // lies on it.
  int lines = 0, longestTitle = 0, widestValue = 0;
  for (int g = 0; g < records::kRankingGenres; ++g) {
    if (!shown[static_cast<size_t>(g)]) continue;
    ++lines;
    longestTitle = std::max(longestTitle, labelLength(textAt(system, 5 + static_cast<size_t>(g))));
    widestValue =
        std::max(widestValue, static_cast<int>(valueText(g, values[static_cast<size_t>(g)]).size()));
  }
  if (lines == 0) return;
  // The three extra cells are the mark column, the gap between title and value, and the right
  // margin. Titles of 6 and values of 5 cells give a width of 224, with the values starting at x +
  // 128.
  textWindow(draw, target, x, y, 16 * (longestTitle + widestValue + 3), 16 * lines);
  gfx::Font& font = draw.font(kSecondFont);
  // One mark per rank reached, stacked in the left column from the first line down: the marks
  // count the ranks, they do not point at the genres.
  int markY = y;
  for (int g = 0; g < records::kRankingGenres; ++g) {
    // A negative rank means the value did not place and gets no mark.
    if (!shown[static_cast<size_t>(g)] || ranks[static_cast<size_t>(g)] < 0) continue;
    drawRankMark(draw, target, x, markY);
    markY += 16;
  }
  int lineY = y;
  for (int g = 0; g < records::kRankingGenres; ++g) {
    if (!shown[static_cast<size_t>(g)]) continue;
    font.drawText(target, x + 16, lineY, textAt(system, 5 + static_cast<size_t>(g)));
    font.drawText(target, x + 32 + 16 * longestTitle, lineY, valueText(g, values[static_cast<size_t>(g)]));
    lineY += 16;
  }
}

Rankings::Rankings(FileService& files, GameFlow& flow, SoundService& sound, DrawService& draw)
    : files_(files), flow_(flow), sound_(sound), draw_(draw) {}

// An empty path is treated by the other methods as a play without a ranking file: nothing is
// ranked, entered or saved.
std::string Rankings::currentPath() const {
  const records::PlayState& play = flow_.playState();
  return records::RankingPath(flow_.state().playKind, play.text(records::PlayState::kStageKey),
                              play.get(records::PlayState::kStartVarOn) != 0,
                              static_cast<int32_t>(play.get(records::PlayState::kStartVar)),
                              static_cast<int32_t>(play.get(records::PlayState::kStartValue)));
}

void Rankings::loadCurrent() {
  loadedPath_ = currentPath();
  // Set even when no file is found, so a missing file is not searched for again on each draw.
  loaded_ = true;
  // The marks refer to rows of the previous tables and would point at the wrong entries.
  marked_.fill(-1);
  ranking_ = records::Ranking();
  if (!loadedPath_.empty()) {
    // Read into a temporary, so a failed load leaves empty tables and not partly filled ones.
    records::Ranking read;
    if (auto found = files_.resolver().find(loadedPath_); found && read.LoadFromPath(*found))
      ranking_ = std::move(read);
  }
  records::PlayState& play = flow_.playState();
  // A reload also restarts the genre selection, starting from genre 0.
  play.set(records::PlayState::kRankingGenre,
           records::SelectGenre(enabledGenres(files_.system(), flow_.state().playKind), 0, 0));
}

void Rankings::ensureLoaded() {
  // The flag is needed beside the path: an empty current path equals the initial loadedPath_ and
  // would otherwise pass as loaded.
  if (!loaded_ || loadedPath_ != currentPath()) loadCurrent();
}

bool Rankings::save() {
  if (loadedPath_.empty()) return false;
  const bool ok = records::SaveUserFile(files_.resolver(), loadedPath_, ranking_.SaveToBytes());
  return ok;
}

int Rankings::enabledCount() const {
  const auto on = enabledGenres(files_.system(), flow_.state().playKind);
  return static_cast<int>(std::count(on.begin(), on.end(), true));
}

void Rankings::selectGenre(int step) {
  records::PlayState& play = flow_.playState();
  // The stored genre is held to 0 to 4 before it is passed on as the starting point; a step of 0
  // asks for no movement.
  play.set(
      records::PlayState::kRankingGenre,
      records::SelectGenre(
          enabledGenres(files_.system(), flow_.state().playKind),
          static_cast<int>(std::clamp<int64_t>(play.get(records::PlayState::kRankingGenre), 0, 4)), step));
}

int Rankings::markedRow() const {
  const int64_t genre = flow_.playState().get(records::PlayState::kRankingGenre);
  // -1 stands for no mark, which drawRankingTable() understands.
  return genre >= 0 && genre < records::kRankingGenres ? marked_[static_cast<size_t>(genre)] : -1;
}

int Rankings::rank(int genre, int64_t value) {
  // Checked before loading, because the genre is used as an index into the tables.
  if (genre < 0 || genre >= records::kRankingGenres) return -1;
  ensureLoaded();
  if (loadedPath_.empty()) return -1;
  return ranking_.tables[static_cast<size_t>(genre)].insertionPosition(value);
}

void Rankings::enter(const std::array<int, 5>& ranks, const std::array<int64_t, 5>& values) {
  ensureLoaded();
  // Without a file there is no sound, no insertion and no save.
  if (loadedPath_.empty()) return;
  // Modes 1 and 3 register under the options' fixed name; 0 and 2 under the play's entry name
  // (the name entry dialog edits it where one can be shown).
  const int64_t mode = files_.options().get(records::OptionSettings::kRankingEntryMode);
  records::PlayState& play = flow_.playState();
  const std::string name =
      (mode == 1 || mode == 3) ? files_.options().entryName() : play.text(records::PlayState::kEntryName);
  sound_.playSound(kSoundRankingEntry);
  for (int g = 0; g < records::kRankingGenres; ++g) {
    // The given rank only decides whether the genre takes part; the row is worked out again from
    // the table itself.
    if (ranks[static_cast<size_t>(g)] < 0) continue;
    records::RankingTable& table = ranking_.tables[static_cast<size_t>(g)];
    // The position is taken before the insertion changes the table, and becomes a mark only if
    // insert() accepts the entry.
    const int at = table.insertionPosition(values[static_cast<size_t>(g)]);
    if (table.insert(name, values[static_cast<size_t>(g)])) marked_[static_cast<size_t>(g)] = at;
  }
  // A failed save is only logged; the new entries stay in memory and can still be drawn.
  if (!save()) diag::reportf("%s could not be written", loadedPath_.c_str());
  selectGenre(0);
}

void Rankings::drawTable(gfx::Surface& target, int x, int y) {
  // Must come before the genre is read, because a reload sets the genre anew.
  ensureLoaded();
  const int genre =
      static_cast<int>(std::clamp<int64_t>(flow_.playState().get(records::PlayState::kRankingGenre), 0, 4));
  drawRankingTable(draw_, files_.system(), target, x, y, ranking_.tables[static_cast<size_t>(genre)], genre,
                   enabledCount(), markedRow(), flow_.english());
}

}  // namespace kestrova::scenes

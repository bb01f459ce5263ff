#pragma once
// The rankings of a play: the ranking file of the current stage (story, challenge world or free
// stage), the ranks a stage end reaches, registration and the ranking table's drawing.
#include "records/ranking.h"
#include "scenes/services.h"
#include "scenes/stage_scene.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestrova::scenes {

// The genres play kind `kind` enables (none when its ranking is off).
std::array<bool, records::kRankingGenres> enabledGenres(const records::SystemData& system, int kind);

// Draws `table` as the ranking of `genre` at (x, y): a 270 x 350 text window, the title, the 20
// rows (clear times as MM:SS.hh, other values right-aligned), the genre-switch hint when
// `genres` > 1 and a mark at row `marked` (-1: none).
void drawRankingTable(DrawService& draw, const records::SystemData& system, gfx::Surface& target, int x,
                      int y, const records::RankingTable& table, int genre, int genres, int marked,
                      bool english);

// The result panel of a stage end at (x, y): one line per genre in `shown`, in genre order, with
// its title (system texts 5-9) and its value (clear time as MM:SS.hh) in a text window sized to
// the longest title and the widest value, and a rank mark beside each shown genre whose rank in
// `ranks` is 0 or more. Nothing when no genre is shown.
void drawResultPanel(DrawService& draw, const records::SystemData& system, gfx::Surface& target, int x, int y,
                     const std::array<bool, records::kRankingGenres>& shown,
                     const std::array<int64_t, records::kRankingGenres>& values,
                     const std::array<int, records::kRankingGenres>& ranks);

class Rankings final : public StageRankings {
 public:
  Rankings(FileService& files, GameFlow& flow, SoundService& sound, DrawService& draw);

  // StageRankings
  int rank(int genre, int64_t value) override;
  void enter(const std::array<int, 5>& ranks, const std::array<int64_t, 5>& values) override;
  void drawTable(gfx::Surface& target, int x, int y) override;
  int genreCount() const override { return enabledCount(); }
  void nextGenre() override { selectGenre(1); }

  // Loads the ranking file of the current stage for the current play kind (the default empty
  // ranking when it cannot be read) and selects the first enabled genre.
  void loadCurrent();
  bool save();
  const records::Ranking& ranking() const { return ranking_; }
  // The ranking file of the current play, "" for replays.
  std::string currentPath() const;
  // Steps the play state's genre `step` enabled genres on.
  void selectGenre(int step);
  int enabledCount() const;
  // The row registration marked in the current genre (-1: none).
  int markedRow() const;

 private:
  void ensureLoaded();

  FileService& files_;
  GameFlow& flow_;
  SoundService& sound_;
  DrawService& draw_;
  records::Ranking ranking_;
  std::string loadedPath_;
  bool loaded_ = false;
  std::array<int, records::kRankingGenres> marked_{-1, -1, -1, -1, -1};
};

}  // namespace kestrova::scenes

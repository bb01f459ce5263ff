/*
 * Prepares the play state for a single stage, then resolves and reads its stage file; paths come
 * in as UTF-8 and are converted to Shift-JIS for the records code.
 */
#include "scenes/free_play.h"

#include "platform/text.h"

namespace kestrova::scenes {

using records::PlayState;

void startFreePlay(PlayState& state, const records::SystemData& system, bool directStart,
                   std::string_view stagePath) {
  state.Reset();
  state.text(PlayState::kEntryName) = "aaa";
  state.set(PlayState::kStageNumber, 1);
  state.set(PlayState::kChainPosition, 1);
  // The index is checked against both lists, and a missing infinite-lives entry means limited
  // lives. Three initial lives are stored as kLives 3 and kLivesLeft 2.
  const size_t free = records::kPlayFree;
  const bool infinite =
      directStart || (free < system.infiniteLives.size() && system.infiniteLives[free] != 0);
  if (infinite) {
    state.set(PlayState::kLives, PlayState::kInfiniteLives);
    state.set(PlayState::kLivesLeft, PlayState::kInfiniteLives);
  } else {
    const int32_t lives = free < system.initialLives.size() ? system.initialLives[free] : 0;
    state.set(PlayState::kLives, lives);
    state.set(PlayState::kLivesLeft, lives - 1);
  }
  state.SetCurrentStage(text::utf8ToSjis(stagePath));
}

bool loadStageForPlay(FileService& files, std::string_view path, bool newest, records::StageData& stage,
                      std::string* message) {
  std::optional<std::filesystem::path> resolved =
      newest ? records::FindNewestStageFile(files.resolver(), text::utf8ToSjis(path))
             : files.resolver().findUtf8(path);
  if (!resolved) {
    if (message) *message = "ステージファイル " + std::string(path) + " の読み込みに失敗しました！";
    return false;
  }
  // Set before the load, so the reader gets the stage with its context in place. It points at the
  // file service's palette, which must stay alive while the context is used.
  stage.context = {&files.commonPalette().palette, nullptr, records::SizesOf(files.database())};
  return records::LoadStageFile(*resolved, path, stage, false, message) == records::StageLoadResult::Ok;
}

}  // namespace kestrova::scenes

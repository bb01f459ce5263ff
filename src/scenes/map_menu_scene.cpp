/*
 * Runs the menu between the world map and the title: it saves the story, switches auto-save,
 * returns to the map or leaves for the title. Each choice is a phase run one frame at a time,
 * which reads input and then either moves on or draws its screen. subState_ is the step within a
 * phase and starts at 0, where the cursor is set up. Choosing an entry pushes the menu cursor and
 * backToMenu() pops it, so the two must stay paired. A failed save leaves a message that the
 * screens draw until its frame count runs out.
 */
#include "scenes/map_menu_scene.h"

#include "diag/json_writer.h"
#include "gfx/blit.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "scenes/menu_drawing.h"
#include "scenes/title_scene.h"
#include "scenes/world_map_scene.h"

#include <algorithm>

namespace kestrova::scenes {

using records::PlayState;

namespace {

constexpr uint16_t kDecide = 1, kCancel = 2;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2, kSoundSave = 5;
constexpr int kSecondFont = 1;
constexpr int kListRows = 10;
constexpr uint32_t kBackColour = 16;

}  // namespace

// Returns entry numbers: with entries 0 and 2 visible the list is {0, 2}, so menu row 1 means
// entry 2. The list is never empty, as entry 0 stands in when nothing is visible; the row clamps
// against size - 1 in draw() and menu() depend on that.
std::vector<int> visibleMapMenuEntries(const records::SystemData& system) {
  std::vector<int> out;
  const int count = std::min<int>(kMapMenuEntries, static_cast<int>(system.mapMenu.size()));
  for (int e = 0; e < count; ++e)
    if (system.mapMenu[static_cast<size_t>(e)].visible) out.push_back(e);
  if (out.empty()) out.push_back(0);
  return out;
}

MapMenuScene::MapMenuScene(const SceneServices& services)
    : MenuScene(services, kSceneMapMenu, 3, musicEntryOf(kSceneMapMenu), sceneSlots(kSceneMapMenu)) {
  // The order is fixed: menu() is phase 1 and entry e runs as phase e + 2, so entry 0 is save()
  // and entry 3 is backToTitle().
  setOwnPhases({[this] { menu(); }, [this] { save(); }, [this] { autoSave(); }, [this] { backToMap(); },
                [this] { backToTitle(); }});
}

void MapMenuScene::prepare() {
  visible_ = visibleMapMenuEntries(files_.system());
  subState_ = 0;
}

void MapMenuScene::draw() {
  drawMenu();
  // Places the cursor from its row alone, unlike drawCursor(), which uses the stored x and y.
  const int row =
      std::clamp<int>(input_.menuCursor().current().row, 0, static_cast<int>(visible_.size()) - 1);
  gfx::blit(draw_.backBuffer(), kMapMenuX, kMapMenuY + 16 * row, 16, 16, draw_.slot(kSlotAccessory), 64, 0,
            true);
}

void MapMenuScene::drawMenu() {
  const records::SystemData& system = files_.system();
  gfx::Surface& screen = draw_.backBuffer();
  draw_.fillBackBuffer(kBackColour);
  int longest = 0;
  // An entry number can lie beyond the table, because entry 0 is listed even when the table is
  // empty.
  for (int e : visible_)
    if (static_cast<size_t>(e) < system.mapMenu.size())
      longest = std::max(longest, labelLength(system.mapMenu[static_cast<size_t>(e)].label));
  const gfx::Surface& window = draw_.slot(kSlotWindow);
  gfx::Font& font = draw_.font(kSecondFont);
  // One cell wider than the longest label, because labels start 16 pixels in to leave room for the
  // cursor: a longest label of 5 gives a window 96 wide.
  drawWindow(screen, window, kMapMenuX, kMapMenuY, 16 * (longest + 1),
             16 * static_cast<int>(visible_.size()));
  for (size_t i = 0; i < visible_.size(); ++i) {
    const auto e = static_cast<size_t>(visible_[i]);
    if (e < system.mapMenu.size())
      font.drawText(screen, kMapMenuX + 16, kMapMenuY + 16 * static_cast<int>(i), system.mapMenu[e].label);
  }
  const int64_t total = flow_.playState().get(PlayState::kTotalScore);
  // Shown only when the system data asks for it and the total is above 0. The line is centred on x
  // 320: a length of 12 is 192 pixels wide and starts at 224.
  if (system.storyTotalScore != 0 && total > 0) {
    const std::string line = systemText(system, 4) + std::to_string(total);
    const int width = 16 * labelLength(line);
    drawWindow(screen, window, 320 - width / 2, 260, width, 16);
    font.drawText(screen, 320 - width / 2, 260, line);
  }
  draw_.paletteAnimationStep();
  drawMessage();
}

void MapMenuScene::drawCursor(int sx, int sy) {
  const MenuCursor::State& c = input_.menuCursor().current();
  gfx::blit(draw_.backBuffer(), c.x, c.y, 16, 16, draw_.slot(kSlotAccessory), sx, sy, true);
}

// Counts down once per call, so a screen must call it once per drawn frame. Frames that return
// before drawing do not use up the message's time.
void MapMenuScene::drawMessage() {
  if (messageFrames_ <= 0) return;
  --messageFrames_;
  const int width = 16 * labelLength(message_);
  drawWindow(draw_.backBuffer(), draw_.slot(kSlotWindow), 320 - width / 2, 440, width, 16);
  draw_.font(kSecondFont).drawText(draw_.backBuffer(), 320 - width / 2, 440, message_);
}

// On failure it also sets the message, converted to Shift-JIS for the font. Success leaves an
// earlier message to run out.
bool MapMenuScene::saveInto(int slot) {
  if (files_.saveStory(slot, flow_.playState())) return true;
  message_ = text::utf8ToSjis(kSaveFailedText);
  messageFrames_ = kMessageFrames;
  return false;
}

// Undoes the cursor push made in menu() and clears subState_, so the next chosen entry runs its
// set-up step again.
void MapMenuScene::backToMenu() {
  input_.menuCursor().pop(MenuCursor::PopMode::Keep);
  phase = 1;
  subState_ = 0;
}

void MapMenuScene::menu() {
  const InputDevice& input = input_.device();
  MenuCursor& cursor = input_.menuCursor();
  cursor.gridStep(input.direction, kMapMenuX, kMapMenuY, 0, 16, 1, static_cast<int>(visible_.size()));
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  if (input.buttons & kDecide) {
    sound_.playSound(kSoundDecide);
    const int row = std::clamp<int>(cursor.current().row, 0, static_cast<int>(visible_.size()) - 1);
    cursor.push(false);
    // With visible_ {0, 2}, row 1 gives entry 2 and so phase 4, backToMap().
    phase = visible_[static_cast<size_t>(row)] + 2;
    subState_ = 0;
    return;
  }
  if (input.buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    // The same phase as entry 2, but without a push, as there is no submenu to come back from.
    phase = 4;
    return;
  }
  drawMenu();
  drawCursor(64, 0);
}

// Step 1 is the slot list and step 2 the question about the chosen slot. Either answer returns to
// the list; cancel in the list goes back to the menu.
void MapMenuScene::save() {
  PlayState& play = flow_.playState();
  MenuCursor& cursor = input_.menuCursor();
  const InputDevice& input = input_.device();
  const int total = static_cast<int>(stories_.size());
  if (subState_ == 0) {
    cursor.current() = {};
    // No slot saved yet (-1): the list starts on the first slot.
    cursor.current().row =
        static_cast<int32_t>(std::clamp<int64_t>(play.get(PlayState::kAutoSaveSlot), 0, total - 1));
    stories_ = files_.storedStories();
    listTop_ = std::min(cursor.current().row, total - kListRows);
    cursor.current().x = kSaveListX;
    cursor.current().y = kSaveListY + 16 * (cursor.current().row - listTop_);
    subState_ = 1;
  }
  gfx::Surface& screen = draw_.backBuffer();
  const gfx::Surface& window = draw_.slot(kSlotWindow);
  gfx::Font& font = draw_.font(kSecondFont);

  if (subState_ == 1) {
    cursor.listStep(input.direction, MenuCursor::Axis::Row, listTop_, kSaveListY, 16, kSaveListX, kListRows,
                    total, true);
    if (MenuCursor::cursorSound(input.direction, 3)) sound_.playSound(kSoundCursor);
    if (input.buttons & kDecide) {
      sound_.playSound(kSoundDecide);
      // The slot is kept apart from the cursor, whose current state serves the question's two rows
      // after the push.
      chosenSlot_ = std::clamp<int>(cursor.current().row, 0, total - 1);
      cursor.push(false);
      // The question starts on row 1, the answer that does not save, so pressing decide twice does
      // not overwrite a slot.
      cursor.current().row = 1;
      subState_ = 2;
      return;
    }
    if (input.buttons & kCancel) {
      sound_.playSound(kSoundCancel);
      backToMenu();
      return;
    }
    draw_.fillBackBuffer(kBackColour);
    drawStoredStories(screen, window, font, kSaveListX, kSaveListY, listTop_, kListRows, stories_);
    drawCursor(64, 0);
    drawMessage();
    return;
  }

  // The save question.
  const records::SystemData& system = files_.system();
  const std::vector<std::string> texts = {systemText(system, 12), systemText(system, 13)};
  const QuestionBox box = questionBox(texts, true, 320, 400);
  cursor.gridStep(input.direction, box.x, box.y, 0, 16, 1, 2);
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  if (input.buttons & (kDecide | kCancel)) {
    if ((input.buttons & kDecide) && cursor.current().row == 0) {
      sound_.playSound(kSoundSave);
      // The play state is what gets written, so the new slot number must be in it before the save.
      // The old number is kept for the failure case and may be -1.
      const int64_t before = play.get(PlayState::kAutoSaveSlot);
      play.set(PlayState::kAutoSaveSlot, chosenSlot_);
      if (saveInto(chosenSlot_))
        stories_ = files_.storedStories();
      else
        play.set(PlayState::kAutoSaveSlot, before);  // that slot does not hold this story
    } else {
      sound_.playSound((input.buttons & kDecide) ? kSoundDecide : kSoundCancel);
    }
    // Matches the push made when the slot was chosen; without it the list would work on the
    // question's cursor.
    cursor.pop(MenuCursor::PopMode::Keep);
    subState_ = 1;
    return;
  }
  draw_.fillBackBuffer(kBackColour);
  drawStoredStories(screen, window, font, kSaveListX, kSaveListY, listTop_, kListRows, stories_);
  drawQuestion(screen, window, font, box, texts, true);
  // Marks the chosen row while the live cursor is in the question: slot 14 with listTop_ 8 is row
  // 6, 96 pixels below the top of the list.
  gfx::blit(screen, kSaveListX, kSaveListY + 16 * (chosenSlot_ - listTop_), 16, 16,
            draw_.slot(kSlotAccessory), 80, 0, true);
  drawCursor(64, 0);
  drawMessage();
}

// Step 1 asks whether auto-save is to be on; step 2 only shows a notice, for a play state that has
// no slot.
void MapMenuScene::autoSave() {
  PlayState& play = flow_.playState();
  MenuCursor& cursor = input_.menuCursor();
  const InputDevice& input = input_.device();
  const records::SystemData& system = files_.system();
  if (subState_ == 0) {
    cursor.current() = {};
    // Starts on the present setting, row 0 for on and row 1 for off, so decide without moving
    // keeps it.
    cursor.current().row = play.get(PlayState::kAutoSaveOn) != 0 ? 0 : 1;
    subState_ = play.get(PlayState::kAutoSaveSlot) < 0 ? 2 : 1;
  }
  gfx::Surface& screen = draw_.backBuffer();
  const gfx::Surface& window = draw_.slot(kSlotWindow);
  gfx::Font& font = draw_.font(kSecondFont);

  if (subState_ == 2) {
    // No slot to save into yet: the player must save once first.
    const std::vector<std::string> texts = {systemText(system, 16)};
    if (input.buttons & (kDecide | kCancel)) {
      sound_.playSound((input.buttons & kDecide) ? kSoundDecide : kSoundCancel);
      backToMenu();
      return;
    }
    draw_.fillBackBuffer(kBackColour);
    drawQuestion(screen, window, font, questionBox(texts, false, 320, 232), texts, false);
    drawMessage();
    return;
  }
  const std::vector<std::string> texts = {systemText(system, 14), systemText(system, 15)};
  const QuestionBox box = questionBox(texts, true, 320, 224);
  cursor.gridStep(input.direction, box.x, box.y, 0, 16, 1, 2);
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  if (input.buttons & kDecide) {
    sound_.playSound(kSoundDecide);
    if (cursor.current().row == 0) {
      // Switched on before saving, so the stored story keeps auto-saving when continued.
      play.set(PlayState::kAutoSaveOn, 1);
      const int slot = static_cast<int>(play.get(PlayState::kAutoSaveSlot));
      // The slot cannot be negative here, since that case went to step 2, so only the upper bound
      // is checked. If the save fails, its message appears in the menu, which draws it too.
      if (slot < records::kStorySlots) saveInto(slot);
    } else {
      play.set(PlayState::kAutoSaveOn, 0);
    }
    backToMenu();
    return;
  }
  // Cancel leaves the setting as it was and writes nothing.
  if (input.buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    backToMenu();
    return;
  }
  draw_.fillBackBuffer(kBackColour);
  drawQuestion(screen, window, font, box, texts, true);
  drawCursor(64, 0);
  drawMessage();
}

void MapMenuScene::backToMap() {
  subState_ = 0;
  fadeOutTo(kSceneWorldMap);
}

void MapMenuScene::backToTitle() {
  MenuCursor& cursor = input_.menuCursor();
  const InputDevice& input = input_.device();
  const records::SystemData& system = files_.system();
  if (subState_ == 0) {
    cursor.current() = {};
    // Starts on row 1, the answer that stays, so leaving takes a deliberate move. This method does
    // not save the story itself.
    cursor.current().row = 1;
    subState_ = 1;
  }
  const std::vector<std::string> texts = {systemText(system, 17), systemText(system, 18)};
  const QuestionBox box = questionBox(texts, true, 320, 224);
  cursor.gridStep(input.direction, box.x, box.y, 0, 16, 1, 2);
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  if ((input.buttons & kDecide) && cursor.current().row == 0) {
    sound_.playSound(kSoundDecide);
    fadeOutTo(kSceneTitle);
    return;
  }
  // Reached by cancel or by decide on row 1, as decide on row 0 has already left above.
  if (input.buttons & (kDecide | kCancel)) {
    sound_.playSound((input.buttons & kDecide) ? kSoundDecide : kSoundCancel);
    backToMenu();
    return;
  }
  draw_.fillBackBuffer(kBackColour);
  drawQuestion(draw_.backBuffer(), draw_.slot(kSlotWindow), draw_.font(kSecondFont), box, texts, true);
  drawCursor(64, 0);
  drawMessage();
}

void MapMenuScene::dumpState(diag::JsonWriter& out) const {
  MenuScene::dumpState(out);
  out.field("sub_state", subState_);
  const PlayState& play = flow_.playState();
  out.field("auto_save_slot", play.get(PlayState::kAutoSaveSlot));
  out.field("auto_save", play.get(PlayState::kAutoSaveOn) != 0);
  // message_ keeps its text after its time is up, so the frame count decides whether it is
  // reported.
  if (messageFrames_ > 0) out.field("message", text::sjisToUtf8(message_));
}

}  // namespace kestrova::scenes

/*
 * Shows the project's option entries and edits the settings held by the file service, using one
 * phase with sub-states for choosing an entry, changing a value and typing the name. drawScreen()
 * composes the picture into work_ and draw() merely copies it, so a changed value appears once
 * drawScreen() has run again. Values are stored while they change; cancelling puts back the one
 * remembered in before_. Leaving starts the fade-out, whose last step applies the music switch and
 * writes the settings.
 */
#include "scenes/option_scene.h"

#include "diag/json_writer.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "gfx/palette.h"
#include "platform/text.h"
#include "scenes/title_scene.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

constexpr uint16_t kDecide = 1, kCancel = 2;
constexpr uint16_t kDirUpBit = 4, kDirDownBit = 8;
constexpr int kSoundCursor = 0, kSoundDecide = 1, kSoundCancel = 2;
constexpr uint32_t kFrameColour = 240;
constexpr int kSecondFont = 1, kThirdFont = 2;
constexpr int kRowY = 96, kRowStep = 16, kLabelX = 64, kValueX = 208, kChoiceX = 48, kValueCursorX = 192;
constexpr int kEntryName = 4, kBack = 5;
constexpr int kStateChoose = 1, kStateChange = 2, kStateName = 3;
// The setting each of the entries 0-3 edits and its maximum.
constexpr int kMembers[] = {records::OptionSettings::kColour, records::OptionSettings::kMusicOn,
                            records::OptionSettings::kVolume, records::OptionSettings::kRankingEntryMode};
// Indexed by entry number like kMembers. The maximum itself is a valid value, so the colour has 24
// settings, 0 to 23.
constexpr int64_t kMaximum[] = {23, 1, 10, 3};

}  // namespace

std::vector<int> visibleOptionEntries(const records::SystemData& system) {
  std::vector<int> out;
  const int count = std::min<int>(kOptionEntries, static_cast<int>(system.optionMenu.size()));
  for (int e = 0; e < count; ++e)
    if (system.optionMenu[static_cast<size_t>(e)].visible) out.push_back(e);
  // The list is never empty, which choose() needs when it clamps the row to size - 1.
  if (out.empty()) out.push_back(0);
  return out;
}

std::string limitEntryName(std::string_view sjis) {
  // Counts characters but advances in bytes: two double-byte characters followed by "ABC" keep 2 +
  // 2 + 1 = 5 bytes. A lead byte at the very end has no partner and advances by one, so `i` cannot
  // pass the end.
  size_t i = 0;
  for (int characters = 0; characters < 3 && i < sjis.size(); ++characters)
    i += text::isSjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
  return std::string(sjis.substr(0, i));
}

OptionScene::OptionScene(const SceneServices& services)
    : MenuScene(services, kSceneOptions, kDecide | kCancel, musicEntryOf(kSceneOptions),
                {kSlotAccessory, kSlotWindow}) {
  setOwnPhases({[this] { options(); }});
}

OptionScene::~OptionScene() {
  // Covers a scene that goes away without destroy(); after destroy() this call meets a surface
  // that was already released.
  gfx::releaseSurface(work_);
}

void OptionScene::destroy() {
  nameDialog_.reset();
  gfx::releaseSurface(work_);
  MenuScene::destroy();
}

void OptionScene::prepare() {
  // Filled before the surface is created, so the list has an entry even when that fails and the
  // scene is closing.
  visible_ = visibleOptionEntries(files_.system());
  if (!gfx::createBlank(work_, 640, 480, false, 1, gfx::DTMEMORYTYPE_SYSTEM, false)) {
    flow_.requestClose();
    return;
  }
  drawScreen();
  subState_ = 0;
}

std::string OptionScene::valueText(int entry) const {
  const records::OptionSettings& o = files_.options();
  switch (entry) {
    case 0:
      return std::to_string(o.get(records::OptionSettings::kColour));
    case 1:
      return o.get(records::OptionSettings::kMusicOn) != 0 ? "ON" : "OFF";
    case 2:
      return std::to_string(o.get(records::OptionSettings::kVolume));
    case 3: {
      const int64_t mode = o.get(records::OptionSettings::kRankingEntryMode);
      const auto& texts = files_.system().rankingModeTexts;
      // A mode without a text in the project is shown as its number.
      return mode >= 0 && static_cast<size_t>(mode) < texts.size() ? texts[static_cast<size_t>(mode)]
                                                                   : std::to_string(mode);
    }
    case kEntryName:
      return o.entryName();
    default:
      return {};
  }
}

void OptionScene::drawScreen() {
  if (work_.width <= 0) return;
  const records::SystemData& system = files_.system();
  gfx::fillSurface(work_, 0);
  gfx::blit(work_, 1, 1, 638, 478, draw_.slot(kSlotWindow), 0, 0, false);
  gfx::fillRect(work_, 1, 1, 638, 1, kFrameColour);
  gfx::fillRect(work_, 1, 478, 638, 1, kFrameColour);
  gfx::fillRect(work_, 1, 1, 1, 478, kFrameColour);
  gfx::fillRect(work_, 638, 1, 1, 478, kFrameColour);
  if (system.titleMenu.size() > kModeOptions) {
    const std::string& heading = system.titleMenu[kModeOptions].label;
    // The heading is centred on 320, half of the 640-pixel width: a label of length 4 starts at
    // 256.
    draw_.font(kThirdFont).drawText(work_, 320 - 16 * labelLength(heading), 32, heading);
  }
  gfx::Font& font = draw_.font(kSecondFont);
  for (size_t i = 0; i < visible_.size(); ++i) {
    // The position in visible_ gives the row and the entry number gives the content. With entry 1
    // hidden, entry 2 moves up to row 1 at y 112.
    const int e = visible_[i];
    const int y = kRowY + kRowStep * static_cast<int>(i);
    if (static_cast<size_t>(e) < system.optionMenu.size())
      font.drawText(work_, kLabelX, y, system.optionMenu[static_cast<size_t>(e)].label);
    font.drawText(work_, kValueX, y, valueText(e));
  }
}

void OptionScene::draw() {
  gfx::blit(draw_.backBuffer(), 0, 0, 640, 480, work_, 0, 0, false);
  draw_.paletteAnimationStep();
}

// Reads the value from the options, so the caller must store it first. change() calls this after a
// step and again after a cancel, which takes the effect back as well.
void OptionScene::apply(int entry) {
  const records::OptionSettings& o = files_.options();
  if (entry == 0) {
    // Palette variants exist on the 8-bit display only.
    if (draw_.colourDepth() == 8)
      gfx::setPaletteVariant(static_cast<int>(o.get(records::OptionSettings::kColour)));
  } else if (entry == 2) {
    // The clamp keeps the volume passed on within 0 to 10, whatever number the settings hold.
    sound_.setEffectVolume(
        static_cast<int>(std::clamp<int64_t>(o.get(records::OptionSettings::kVolume), 0, 10)));
  }
}

void OptionScene::options() {
  // State 0 puts the cursor on the first row and continues with choosing in the same frame.
  if (subState_ == 0) {
    input_.menuCursor().current() = {};
    subState_ = kStateChoose;
  }
  if (subState_ == kStateChoose)
    choose();
  else if (subState_ == kStateName)
    editName();
  else
    change();
}

void OptionScene::choose() {
  const InputDevice& input = input_.device();
  MenuCursor& cursor = input_.menuCursor();
  // One column and a column step of 0 leave only up and down effective. With three entries, up
  // from row 0 wraps to row 2 at y 128.
  cursor.gridStep(input.direction, kChoiceX, kRowY, 0, kRowStep, 1, static_cast<int>(visible_.size()));
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  // Decide is tested before cancel and returns, so it wins when both bits are set.
  if (input.buttons & kDecide) {
    sound_.playSound(kSoundDecide);
    const int row = std::clamp(cursor.current().row, 0, static_cast<int>(visible_.size()) - 1);
    chosenRow_ = row;
    edited_ = visible_[static_cast<size_t>(row)];
    if (edited_ >= 0 && edited_ < 4) {
      maximum_ = kMaximum[edited_];
      // Remembered so that cancelling can restore it after any number of steps.
      before_ = files_.options().get(kMembers[edited_]);
      // The new state protects the row chosen here; both ways out of change() pop with Keep, so
      // the cursor comes back to this entry.
      cursor.push(false);
      subState_ = kStateChange;
    } else if (edited_ == kEntryName) {
      nameDialog_ = std::make_unique<NameDialog>(input_, flow_, files_.options().entryName());
      subState_ = kStateName;
      // The return below skips the normal drawing, so the dialog is drawn here for its first
      // frame.
      draw();
      nameDialog_->render(draw_, kSlotWindow);
    } else if (edited_ == kBack) {
      // Back to the start state before the fade-out begins.
      subState_ = 0;
      fadeOutTo(kSceneTitle);
    }
    return;
  }
  if (input.buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    subState_ = 0;
    fadeOutTo(kSceneTitle);
    return;
  }
  draw();
  gfx::blit(draw_.backBuffer(), cursor.current().x, cursor.current().y, 16, 16, draw_.slot(kSlotAccessory),
            64, 0, true);
}

void OptionScene::change() {
  const InputDevice& input = input_.device();
  MenuCursor& cursor = input_.menuCursor();
  records::OptionSettings& o = files_.options();
  const int member = kMembers[edited_];
  int64_t value = o.get(member);
  if (input.direction & (kDirUpBit | kDirDownBit)) {
    value += (input.direction & kDirUpBit) ? 1 : -1;
    // The value wraps in both directions: colour 23 goes up to 0, and 0 goes down to 23. A stored
    // value above the maximum becomes 0 at the first step unless that step brings it into range.
    if (value > maximum_) value = 0;
    if (value < 0) value = maximum_;
    // The order matters: apply() and drawScreen() both read the stored value.
    o.set(member, value);
    apply(edited_);
    drawScreen();
  }
  if (MenuCursor::cursorSound(input.direction, 2)) sound_.playSound(kSoundCursor);
  if (input.buttons & kDecide) {
    sound_.playSound(kSoundDecide);
    // Nothing is left to store on decide, since each step has already written its value.
    cursor.pop(MenuCursor::PopMode::Keep);
    subState_ = kStateChoose;
    return;
  }
  if (input.buttons & kCancel) {
    sound_.playSound(kSoundCancel);
    // This also undoes a step made in this same frame.
    o.set(member, before_);
    apply(edited_);
    cursor.pop(MenuCursor::PopMode::Keep);
    subState_ = kStateChoose;
    drawScreen();
    return;
  }
  draw();
  // Both marks follow chosenRow_; the state pushed on the cursor stack is not used for drawing
  // here.
  const int y = kRowY + kRowStep * chosenRow_;
  gfx::blit(draw_.backBuffer(), kChoiceX, y, 16, 16, draw_.slot(kSlotAccessory), 80, 0, true);
  gfx::blit(draw_.backBuffer(), kValueCursorX, y, 16, 16, draw_.slot(kSlotAccessory), 64, 0, true);
}

// The entry-name dialog over the options until it is closed; the screen then shows the name.
void OptionScene::editName() {
  // When the program is closing, the dialog is dropped and the typed name is not taken over.
  if (flow_.closing()) {
    nameDialog_.reset();
    subState_ = kStateChoose;
    return;
  }
  const ui::DialogStatus status = nameDialog_->step();
  if (status == ui::DialogStatus::Open) {
    // The options are copied afresh under the open dialog on each frame, so its previous picture
    // does not remain.
    draw();
    nameDialog_->render(draw_, kSlotWindow);
    return;
  }
  if (status == ui::DialogStatus::Confirmed)
    files_.options().entryName() = limitEntryName(nameDialog_->name());
  // The dialog may go only now, because the confirmed name is read from it above.
  nameDialog_.reset();
  subState_ = kStateChoose;
  drawScreen();
  draw();
}

void OptionScene::fadeOut() {
  // Until the fade is done nothing below runs, so the file is written at the end of the fade and
  // not on each of its frames.
  if (!draw_.fadeOut(flow_.fadeStep())) return;
  draw_.fillBackBuffer(16);
  records::OptionSettings& o = files_.options();
  sound_.setMusicOn(o.get(records::OptionSettings::kMusicOn) != 0);
  // Written through a temporary file renamed over the old one; a failure is only logged.
  if (!records::SaveUserFile(files_.resolver(), records::kOptionFile, o.SaveToBytes()))
    diag::report("user_data\\Option.dat could not be written");
  input_.menuCursor().reset();
  flow_.handOver(kSceneOptions);
}

void OptionScene::dumpState(diag::JsonWriter& out) const {
  MenuScene::dumpState(out);
  // -1 means that no entry is being edited.
  out.field("editing",
            static_cast<int64_t>(subState_ == kStateChange || subState_ == kStateName ? edited_ : -1));
  const records::OptionSettings& o = files_.options();
  out.field("colour", o.get(records::OptionSettings::kColour));
  out.field("music", o.get(records::OptionSettings::kMusicOn));
  out.field("volume", o.get(records::OptionSettings::kVolume));
  out.field("ranking_mode", o.get(records::OptionSettings::kRankingEntryMode));
  // Names are kept in Shift-JIS and converted to UTF-8 for the JSON output.
  out.field("entry_name", text::sjisToUtf8(o.entryName()));
  if (nameDialog_) out.field("dialog_name", text::sjisToUtf8(nameDialog_->name()));
}

}  // namespace kestrova::scenes

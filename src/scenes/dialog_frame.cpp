/*
 * Connects the shared dialogs to a scene: it turns one frame of device, key and pointer state into
 * a DialogInput, supplies the drawing callbacks, and fills in the setups for opening stages and
 * opening or saving replays. NameDialog uses the first two, reading input in step() and drawing in
 * render(), so a scene can call them separately. The file dialog setups are plain values whose
 * folders come from the path resolver.
 */
#include "scenes/dialog_frame.h"

#include "gfx/blit.h"
#include "gfx/font.h"
#include "gfx/surface.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrova::scenes {
namespace {

constexpr uint16_t kDecide = 1, kCancel = 2;
constexpr uint32_t kFrameColour = 240;
constexpr int kSecondFont = 1;
// The replay extension: "rpl4_" and the data version the player writes.
constexpr const char* kReplayExtension = "rpl4_814";

// The size check matters because the far edges sit at y + h - 1 and x + w - 1: a height of 0 would
// put the bottom line one pixel above the top one.
void outline(gfx::Surface& screen, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  gfx::fillRect(screen, x, y, w, 1, kFrameColour);
  gfx::fillRect(screen, x, y + h - 1, w, 1, kFrameColour);
  gfx::fillRect(screen, x, y, 1, h, kFrameColour);
  gfx::fillRect(screen, x + w - 1, y, 1, h, kFrameColour);
}

// Every other dot of the outline: the mark of what the pointer is over.
void dottedOutline(gfx::Surface& screen, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  // Dots take even offsets from the top left corner, so a width of 5 has them at 0, 2 and 4. With
  // an even width this loop stops short of the right column, which the vertical loop fills.
  for (int i = 0; i < w; i += 2) {
    gfx::fillRect(screen, x + i, y, 1, 1, kFrameColour);
    gfx::fillRect(screen, x + i, y + h - 1, 1, 1, kFrameColour);
  }
  for (int i = 0; i < h; i += 2) {
    gfx::fillRect(screen, x, y + i, 1, 1, kFrameColour);
    gfx::fillRect(screen, x + w - 1, y + i, 1, 1, kFrameColour);
  }
}

// When the resolver finds nothing, the plain path under the project root is returned, so the
// dialog still gets a start folder, though one that may not exist.
std::filesystem::path folderOf(const paths::PathResolver& resolver, const char* utf8) {
  if (auto found = resolver.findUtf8(utf8)) return *found;
  return resolver.root() / utf8;
}

}  // namespace

ui::DialogInput dialogInput(InputService& input) {
  const InputDevice& device = input.device();
  const StageKeys keys = input.stageKeys();
  ui::DialogInput out;
  // Left wins over right and up over down: direction bits 1 + 2 give left alone, while 1 + 4 give
  // left and up together.
  out.left = (device.direction & 1) != 0;
  out.right = !out.left && (device.direction & 2) != 0;
  out.up = (device.direction & 4) != 0;
  out.down = !out.up && (device.direction & 8) != 0;
  out.accept = (device.buttons & kDecide) != 0 || keys.newlyDown(kKeyReturn);
  // Accept wins over cancel, so a frame with both pressed does not report two answers.
  out.cancel = !out.accept && ((device.buttons & kCancel) != 0 || keys.newlyDown(kKeyEscape));
  out.erase = keys.newlyDown(kKeyBackspace);
  const PointerState pointer = input.pointer();
  out.typed = pointer.text;
  out.pointerInside = pointer.inside;
  out.pointerX = pointer.x;
  out.pointerY = pointer.y;
  out.pointerMoved = pointer.moved;
  out.click = pointer.clicks > 0;
  out.doubleClick = pointer.doubleClick;
  out.wheel = pointer.wheel;
  return out;
}

// mark_ is the last member, so the dialog is marked open only once the entry exists, and the mark
// is lifted first on destruction.
NameDialog::NameDialog(InputService& input, GameFlow& flow, std::string name)
    : input_(input), entry_(std::move(name), flow.english()), mark_(flow, &input) {
  int x = 0, y = 0;
  entry_.okPoint(x, y);
  input_.warpPointer(x, y);
}

ui::DialogStatus NameDialog::step() {
  ui::DialogInput in = dialogInput(input_);
  // Return closes the dialog wherever the cursor is; the decide button acts on the cell.
  const bool confirm = input_.stageKeys().newlyDown(kKeyReturn);
  // Clearing accept keeps Return from also choosing the cell under the cursor. Cancel needs no
  // such step, since dialogInput leaves it false whenever accept was set.
  if (confirm) in.accept = false;
  return entry_.step(in, confirm);
}

void NameDialog::render(DrawService& draw, int windowSlot) const {
  entry_.render(dialogPainter(draw, windowSlot));
}

// The callbacks hold a reference to the draw service, so the painter must not outlive it. They
// fetch the surfaces at each call instead of keeping them.
ui::DialogPainter dialogPainter(DrawService& draw, int windowSlot) {
  ui::DialogPainter p;
  p.window = [&draw, windowSlot](int x, int y, int w, int h) {
    gfx::Surface& screen = draw.backBuffer();
    const gfx::Surface& window = draw.slot(windowSlot);
    // The window picture is tiled: dialogs are larger than the menus it was drawn for.
    if (window.width > 0 && window.height > 0) {
      // The last tile in each direction is cut to what is left: a picture 128 wide fills a width
      // of 300 with 128, 128 and 44. The size check above also keeps these loops from stepping by
      // zero forever.
      for (int ty = 0; ty < h; ty += window.height)
        for (int tx = 0; tx < w; tx += window.width)
          gfx::blit(screen, x + tx, y + ty, std::min(window.width, w - tx), std::min(window.height, h - ty),
                    window, 0, 0, false);
    }
    outline(screen, x, y, w, h);
  };
  p.text = [&draw](int x, int y, const std::string& sjis) {
    draw.font(kSecondFont).drawText(draw.backBuffer(), x, y, sjis);
  };
  p.highlight = [&draw](int x, int y, int w, int h) { outline(draw.backBuffer(), x, y, w, h); };
  p.hover = [&draw](int x, int y, int w, int h) { dottedOutline(draw.backBuffer(), x, y, w, h); };
  return p;
}

ui::FileDialog::Setup freeStageDialog(const paths::PathResolver& resolver, bool english) {
  ui::FileDialog::Setup s;
  s.mode = ui::FileDialog::Mode::Open;
  s.title = english ? "load stage file" : "ステージファイルの読み込み";
  s.projectRoot = resolver.root();
  s.folder = folderOf(resolver, "data/stg4");
  s.filter = "StageFile ( *.stg4_*;*.rpl4_* )";
  s.patterns = {"stg4_*", "rpl4_*"};
  s.english = english;
  return s;
}

ui::FileDialog::Setup openReplayDialog(const paths::PathResolver& resolver, bool english) {
  ui::FileDialog::Setup s;
  s.mode = ui::FileDialog::Mode::Open;
  s.title = english ? "load replay file" : "リプレイファイルの読み込み";
  s.projectRoot = resolver.root();
  s.folder = folderOf(resolver, "user_data/rpl4");
  s.filter = "ReplayFile ( *.rpl4_* )";
  // The wildcard also takes in the rpl4_814 extension that the save dialog offers.
  s.patterns = {"rpl4_*"};
  s.english = english;
  return s;
}

ui::FileDialog::Setup saveReplayDialog(const paths::PathResolver& resolver, bool english,
                                       const std::string& suggested) {
  ui::FileDialog::Setup s;
  s.mode = ui::FileDialog::Mode::Save;
  s.title = english ? "save replay file" : "リプレイファイルの保存";
  s.projectRoot = resolver.root();
  s.folder = folderOf(resolver, "user_data/rpl4");
  s.filter = std::string("ReplayFile ( *.") + kReplayExtension + " )";
  // One constant serves the filter text, the pattern and the default extension, so the three stay
  // in step.
  s.patterns = {kReplayExtension};
  s.defaultExtension = kReplayExtension;
  const size_t slash = suggested.find_last_of("\\/");
  s.fileName = text::sjisToUtf8(slash == std::string::npos ? suggested : suggested.substr(slash + 1));
  s.english = english;
  return s;
}

}  // namespace kestrova::scenes

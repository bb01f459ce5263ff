/*
 * Draws message windows, pop-ups, pictures, effects and the screen colour change over the stage,
 * and advances their timers as it draws, so calling a drawing method twice in a frame shortens
 * what it shows. The stage holds the requests; this class holds the images, effect runners and
 * last window rectangles, keyed by serial or database entry. prepare must come first in a frame:
 * it picks up new screen requests and stores the stopped flag that characterEffects reads. Either
 * drawCharacter or characterEffects steps a character's effect, and the frame number kept with it
 * prevents a second step.
 */
#include "scenes/stage_overlays.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "platform/text.h"
#include "script/message_text.h"

#include <algorithm>
#include <cmath>

namespace kestrova::scenes {

using stage::Chara;
using stage::MessageRect;
using stage::MessageWindow;
using stage::Stage;
using stage::StagePicture;

namespace {

// Counting from 0, the opening box is drawn at 1/10 to 9/10 of the window's size; the tenth frame
// shows the window itself.
constexpr int kOpeningFrames = 9;
constexpr uint32_t kBoxFrameColour = 240;

// The first stored parameter is the time and the next four shift down by one, so params[3] becomes
// p[2], which drawCharacter uses as a palette index.
gfx::EffectParams paramsOf(const records::EffectKindEntry& e) {
  gfx::EffectParams p;
  p.kind = e.kind;
  p.time = e.params[0];
  for (size_t i = 0; i < 4; ++i) p.p[i] = e.params[i + 1];
  return p;
}

// Rounds down rather than towards zero, so -0.5 gives -1 and movement stays even across the screen
// edge. The clamp keeps the value within int, since converting a larger double is undefined.
int toDot(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9));
}

}  // namespace

OverlayDrawer::OverlayDrawer(DrawService& draw, const records::ProjectDatabase& database)
    : draw_(draw), database_(database) {}

OverlayDrawer::~OverlayDrawer() {
  reset();
  for (PictureImage& i : images_) gfx::releaseSurface(i.surface);
}

// Picture images stay loaded, because they belong to database entries and not to a world. The
// serials return to 0 so that a new world's first request, numbered from 1 up, counts as new.
void OverlayDrawer::reset() {
  for (auto& [serial, w] : windows_) gfx::releaseSurface(w.surface);
  windows_.clear();
  rects_.clear();
  screen_ = gfx::EffectRunner{};
  screenSerial_ = 0;
  charaEffects_.clear();
  seen_.clear();
  colour_ = gfx::ScreenColourFader{};
  colourSerial_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Message windows

stage::TextExtent OverlayDrawer::measureText(std::string_view sjis) {
  // Must use the same font as windowSurface, or the measured window would not fit its text.
  const gfx::TextSize size = draw_.font(kMessageFont).blockSize(sjis);
  return {size.width, size.height};
}

// Holds only what the latest call of messages placed; a closed or unknown serial gives a default
// rectangle.
stage::MessageRect OverlayDrawer::lastRect(int serial) const {
  auto it = rects_.find(serial);
  return it == rects_.end() ? MessageRect{} : it->second;
}

// Keeps one rendered surface per window and redraws it only when size, text or box style changes.
// Returns null when no surface can be created, and the caller then skips the window for this
// frame.
const gfx::Surface* OverlayDrawer::windowSurface(const MessageWindow& m) {
  WindowSurface& w = windows_[m.serial];
  w.used = true;
  if (w.surface.hasStore() && w.surface.width == m.width && w.surface.height == m.height &&
      w.text == m.shown && w.textBox == m.textBox)
    return &w.surface;
  if (w.surface.width != m.width || w.surface.height != m.height || !w.surface.hasStore()) {
    gfx::releaseSurface(w.surface);
    if (!gfx::createBlank(w.surface, m.width, m.height, true, 0, gfx::DTMEMORYTYPE_SYSTEM, false))
      return nullptr;
  } else {
    // A surface of the right size is reused, so the old text has to be wiped before the new one is
    // drawn.
    gfx::fillSurface(w.surface, 0);
  }
  gfx::Font& font = draw_.font(kMessageFont);
  if (m.textBox) {
    if (font.def().box && font.def().box->hasStore()) {
      font.textBox(w.surface, 1, 1, m.width - 2, m.height - 2, m.shown, 0);
    } else {
      drawBox(w.surface, 0, 0, m.width, m.height);
      font.drawText(w.surface, 1, 1, m.shown);
    }
  } else {
    font.drawText(w.surface, 1, 1, m.shown);
  }
  w.text = m.shown;
  w.textBox = m.textBox;
  return &w.surface;
}

void OverlayDrawer::drawBox(gfx::Surface& dst, int x, int y, int w, int h) {
  gfx::Font& font = draw_.font(kMessageFont);
  if (font.def().box && font.def().box->hasStore()) {
    font.textBox(dst, x, y, w, h, "", 0);
    return;
  }
  // Fonts without a box picture: the window picture of the menus, framed in white.
  gfx::blit(dst, x, y, w, h, draw_.slot(kStageSlotWindow), 0, 0, false);
  gfx::fillRect(dst, x, y, w, 1, kBoxFrameColour);
  gfx::fillRect(dst, x, y + h - 1, w, 1, kBoxFrameColour);
  gfx::fillRect(dst, x, y, 1, h, kBoxFrameColour);
  gfx::fillRect(dst, x + w - 1, y, 1, h, kBoxFrameColour);
}

bool OverlayDrawer::anchorBox(const Stage& world, int serial, stage::ScreenBox& box) const {
  const Chara* c = nullptr;
  if (world.hasHero() && world.hero().serial == serial)
    c = &world.hero();
  else
    c = const_cast<Stage&>(world).findBySerial(serial);
  // On false the box is left untouched, and messages closes the window that was tied to this
  // character.
  if (!c || c->removed || !c->exists) return false;
  const double sx = world.scrollX.position, sy = world.scrollY.position;
  box = {c->body.left - sx, c->body.top - sy, c->body.right - sx, c->body.bottom - sy};
  return true;
}

void OverlayDrawer::messages(gfx::Surface& back, Stage& world, bool stopped) {
  rects_.clear();
  for (auto& [serial, w] : windows_) w.used = false;
  const double sx = world.scrollX.position, sy = world.scrollY.position;
  // The index moves on only after a window has been placed. Closing erases the current entry, so
  // the next window slides into the same index and must not be skipped.
  for (size_t i = 0; i < world.messages.size();) {
    MessageWindow& m = world.messages[i];
    auto close = [&] { world.messages.erase(world.messages.begin() + static_cast<ptrdiff_t>(i)); };
    const bool popUp = m.kind != MessageWindow::kText;
    // The decrement stands last so that it runs only for timed windows whose clock is running.
    // With remaining 2 the window shows for two frames (1, then 0) and closes on the third. A
    // window that itself stops the game keeps counting while stopped, otherwise its time would
    // never run out.
    if ((popUp || m.duration == stage::kForTime) && (!stopped || m.stopGame) && --m.remaining < 0) {
      close();
      continue;
    }
    // The test for a positive interval also guards the modulo against division by zero.
    if (m.refresh && m.insertVariables && m.interval > 0 && world.frameCount % m.interval == 0) {
      static const std::vector<int32_t> none;
      std::string again = script::insertVariables(m.raw, common_ ? *common_ : none, world.variables);
      if (again != m.shown) {
        m.shown = std::move(again);
        // New text can change the window's size; the two extra dots are the one-dot margin on each
        // side that windowSurface draws within.
        const stage::TextExtent e = measureText(m.shown);
        m.width = e.width + 2;
        m.height = e.height + 2;
      }
    }
    stage::ScreenBox anchor;
    if (m.anchor >= 0 && !anchorBox(world, m.anchor, anchor)) {
      close();
      continue;
    }
    MessageRect r;
    const bool screenPlace =
        m.position == stage::kMessageScreenCentre || m.position == stage::kMessageScreenCell;
    if (m.placed) {
      // A position kept in the world is turned back into a screen position with the current
      // scroll; one kept on the screen is used as it is.
      r = {toDot(m.keptX - (m.keptInWorld ? sx : 0)), toDot(m.keptY - (m.keptInWorld ? sy : 0)), m.width,
           m.height};
    } else {
      r = stage::placeMessage(m, anchor, sx, sy);
      // Pop-ups and fixed windows beside a character freeze at their first screen position. A
      // window that is neither kept here nor below is placed anew each frame and so follows its
      // anchor.
      if (popUp || (m.fixed && !screenPlace)) {
        m.placed = true;
        m.keptX = r.x;
        m.keptY = r.y;
      } else if (screenPlace && !m.fixed) {
        // Placed on the screen once, then it scrolls with the stage.
        m.placed = true;
        m.keptInWorld = true;
        // Adding the scroll makes this a world position: placed at x 100 with scroll 300 it keeps
        // 400, and at scroll 350 it is drawn at 50.
        m.keptX = r.x + sx;
        m.keptY = r.y + sy;
      }
    }
    r.w = m.width;
    r.h = m.height;
    // Only this frame's rectangle is moved, not the kept position, so the window returns to its
    // own place when the stage scrolls back.
    if (m.keepOnScreen) r = stage::keepOnScreen(r);
    // Pop-ups rise one dot every four frames: 20 frames into their time they are 5 dots higher.
    // This comes after keepOnScreen, so they may drift past the top edge.
    if (popUp) r.y -= (stage::kPopUpFrames - std::max(0, m.remaining)) / 4;
    rects_[m.serial] = r;
    ++i;

    if (m.kind == MessageWindow::kIconPopUp) {
      gfx::blit(back, r.x, r.y, 16, 16, draw_.slot(kStageSlotSystem), kExtraLifeIcon.x, kExtraLifeIcon.y,
                true);
      continue;
    }
    if (m.kind == MessageWindow::kGraphicPopUp) {
      if (stageDrawer_) stageDrawer_->drawGraphic(m.graphicSource, m.graphicNumber, m.pattern, r.x, r.y);
      continue;
    }
    if (popUp || m.shown.empty()) continue;
    if (m.duration == stage::kUntilDecideKey && !m.chainMark && m.opening < kOpeningFrames) {
      // Opening: a box growing from the window's centre.
      const int counter = ++m.opening;
      // At counter 5 a 200-dot window gets a 100-dot box shifted by 50. A window without a box
      // shows nothing until the opening is over.
      if (m.textBox) {
        const int w = std::max(1, m.width * counter / 10), h = std::max(1, m.height * counter / 10);
        drawBox(back, r.x + (m.width - w) / 2, r.y + (m.height - h) / 2, w, h);
      }
      continue;
    }
    if (const gfx::Surface* s = windowSurface(m))
      gfx::blit(back, r.x, r.y, m.width, m.height, *s, 0, 0, true);
  }
  // Surfaces of windows that are gone.
  for (auto it = windows_.begin(); it != windows_.end();) {
    // Compares serials instead of relying on the closes above, so surfaces of windows removed
    // elsewhere are released too.
    const bool alive = std::any_of(world.messages.begin(), world.messages.end(),
                                   [&](const MessageWindow& m) { return m.serial == it->first; });
    if (alive) {
      ++it;
    } else {
      gfx::releaseSurface(it->second.surface);
      it = windows_.erase(it);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures

OverlayDrawer::PictureImage& OverlayDrawer::image(int entry) {
  // Entry 0 is never loaded, so negative and out-of-range numbers end in an image without a store,
  // which callers test for.
  if (entry < 0) entry = 0;
  if (images_.size() <= static_cast<size_t>(entry)) images_.resize(static_cast<size_t>(entry) + 1);
  PictureImage& i = images_[static_cast<size_t>(entry)];
  if (!i.tried && entry > 0 && static_cast<size_t>(entry) < database_.pictures.size()) {
    // Set before loading, so that a missing file is reported once and not retried in every frame.
    i.tried = true;
    const std::string& file = database_.pictures[static_cast<size_t>(entry)].bitmapFile;
    if (file.empty() || gfx::DDCreateSurfaceFromFile(i.surface, file, true, draw_.colourDepth(), 0, 0, false,
                                                     false, 0, 0) != 0) {
      diag::reportf("ピクチャー %s 読み込み失敗！", text::sjisToUtf8(file).c_str());
      gfx::releaseSurface(i.surface);
    }
  }
  return i;
}

// Loads the picture on first use; width and height are left untouched on false.
bool OverlayDrawer::pictureSize(int entry, int& width, int& height) {
  const PictureImage& i = image(entry);
  if (!i.surface.hasStore()) return false;
  width = i.surface.width;
  height = i.surface.height;
  return true;
}

void OverlayDrawer::pictures(gfx::Surface& back, Stage& world, int layer, bool stopped) {
  const double sx = world.scrollX.position, sy = world.scrollY.position;
  for (size_t i = 0; i < world.pictures.size();) {
    StagePicture& p = world.pictures[i];
    // Skipped before the countdown below: the method runs once per layer, and each picture may
    // lose only one frame of its time.
    if (p.layer != layer) {
      ++i;
      continue;
    }
    if (p.duration == stage::kForTime && (!stopped || p.stopGame) && --p.remaining < 0) {
      world.pictures.erase(world.pictures.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    ++i;
    const gfx::Surface& s = image(p.entry).surface;
    if (!s.hasStore() || p.width <= 0 || p.height <= 0) continue;
    const int x = p.fixed ? toDot(p.screenX) : toDot(p.x - sx);
    const int y = p.fixed ? toDot(p.screenY) : toDot(p.y - sy);
    if (p.stretched)
      gfx::stretchBlit(back, x, y, p.width, p.height, s, 0, 0, s.width, s.height, true);
    else
      gfx::blit(back, x, y, s.width, s.height, s, 0, 0, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Effects

void OverlayDrawer::startCharaEffect(const Chara& chara, int effect, int mode, int repeat) {
  // An effect number of 0 or outside the table stops the effect that is running.
  if (effect <= 0 || static_cast<size_t>(effect) >= database_.charaEffects.size()) {
    charaEffects_.erase(chara.serial);
    return;
  }
  CharaEffectState& s = charaEffects_[chara.serial];
  gfx::startEffect(s.runner, effect, paramsOf(database_.charaEffects[static_cast<size_t>(effect)]), mode,
                   repeat, false);
  // No frame has this number, so the new effect can be stepped in the very frame it starts.
  s.frame = -1;
  if (!s.runner.running()) charaEffects_.erase(chara.serial);
}

const gfx::EffectRunner* OverlayDrawer::charaRunner(int serial) const {
  auto it = charaEffects_.find(serial);
  return it == charaEffects_.end() ? nullptr : &it->second.runner;
}

void OverlayDrawer::applyScreenRequest(Stage& world) {
  // The serial, not the effect number, marks a new request, so asking for the same effect again
  // restarts it. An invalid number stops the running one.
  if (world.screenEffect.serial != screenSerial_) {
    screenSerial_ = world.screenEffect.serial;
    const int n = world.screenEffect.effect;
    if (n > 0 && static_cast<size_t>(n) < database_.screenEffects.size())
      gfx::startEffect(screen_, n, paramsOf(database_.screenEffects[static_cast<size_t>(n)]),
                       world.screenEffect.mode, world.screenEffect.repeat, true);
    else
      screen_ = gfx::EffectRunner{};
  }
  if (world.screenColour.serial != colourSerial_) {
    colourSerial_ = world.screenColour.serial;
    colour_.change(world.screenColour.parameters);
  }
}

void OverlayDrawer::prepare(gfx::Surface&, Stage& world, bool stopped) {
  stopped_ = stopped;
  applyScreenRequest(world);
}

void OverlayDrawer::characterEffects(gfx::Surface&, const Stage& world, const Chara& c) {
  // The definition's effects: one when the character first shows, one when it dies.
  CharaSeen& seen = seen_[c.serial];
  // These flags are kept per serial until reset, so the start and death effects each begin once;
  // the death effect replaces one still running.
  if (!seen.started) {
    seen.started = true;
    if (c.profile.startEffect > 0)
      startCharaEffect(c, c.profile.startEffect, c.profile.startEffectMode, c.profile.startEffectRepeat);
  }
  if (c.dead && !seen.died) {
    seen.died = true;
    if (c.profile.deathEffect > 0) startCharaEffect(c, c.profile.deathEffect, c.profile.deathEffectMode, 0);
  }
  // A character that was not drawn this frame (off the screen, hidden) still runs its effect.
  auto it = charaEffects_.find(c.serial);
  // When drawCharacter has already stepped the effect this frame, a second step would run it at
  // double speed.
  if (it == charaEffects_.end() || stopped_ || it->second.frame == world.frameCount) return;
  it->second.frame = world.frameCount;
  if (gfx::stepEffect(it->second.runner)) charaEffects_.erase(it);
}

bool OverlayDrawer::drawCharacter(gfx::Surface& back, const Stage& world, const Chara& c,
                                  const gfx::Surface& sheet, int sx, int sy, int cell, int x, int y, int size,
                                  bool stopped) {
  auto it = charaEffects_.find(c.serial);
  if (it == charaEffects_.end()) return false;
  CharaEffectState& s = it->second;
  // The character's picture at its drawn size, transparent around it.
  if (cell_.width != size || cell_.height != size || !cell_.hasStore()) {
    gfx::releaseSurface(cell_);
    if (!gfx::createBlank(cell_, size, size, true, 0, gfx::DTMEMORYTYPE_SYSTEM, false)) return false;
  }
  // The format has to be set first, because the transparent value is taken from cell_ for the
  // fill.
  cell_.format = sheet.format;
  std::fill(cell_.pixels.begin(), cell_.pixels.end(), gfx::transparentValue(cell_));
  if (size == cell)
    gfx::blit(cell_, 0, 0, size, size, sheet, sx, sy, true);
  else
    gfx::stretchBlit(cell_, 0, 0, size, size, sheet, sx, sy, cell, cell, true);
  uint32_t colour = 0;
  const int paletteColour = std::clamp(s.runner.record.p[2], 0, 255);
  const gfx::PaletteEntry& pe = gfx::device().palette[static_cast<size_t>(paletteColour)];
  colour = uint32_t{pe.red} << 16 | uint32_t{pe.green} << 8 | pe.blue;
  gfx::drawCharaEffect(back, cell_, x, y, s.runner, std::max(1, c.scale), colour, draw_.direct3D());
  // Stepping follows drawing, so the last step still leaves this frame's picture drawn. The erase
  // ends the life of s, which must not be used after it.
  if (!stopped && s.frame != world.frameCount) {
    s.frame = world.frameCount;
    if (gfx::stepEffect(s.runner)) charaEffects_.erase(it);
  }
  return true;
}

namespace {

// The hero's centre on the screen, which screen effects centre on.
std::array<int, 2> heroCentre(const Stage& world) {
  if (!world.hasHero()) return {320, 240};
  const Chara& h = world.hero();
  // The added 1 counts the right edge as part of the body: edges 100 and 131 give a centre of 116
  // before the scroll is taken off.
  return {toDot((h.body.left + h.body.right + 1) / 2 - world.scrollX.position),
          toDot((h.body.top + h.body.bottom + 1) / 2 - world.scrollY.position)};
}

}  // namespace

gfx::PixelArea OverlayDrawer::shownArea(const gfx::Surface& back, const Stage& world) const {
  // Reads the current runner, so prepare must already have applied this frame's request.
  const auto [cx, cy] = heroCentre(world);
  return gfx::screenEffectReads(back, screen_, cx, cy);
}

void OverlayDrawer::screenEffect(gfx::Surface& back, Stage& world, bool stopped) {
  if (!screen_.running()) return;
  const auto [cx, cy] = heroCentre(world);
  blinkHidden_ = gfx::drawScreenEffect(back, work_, screen_, cx, cy, draw_.direct3D());
  if (!stopped && gfx::stepEffect(screen_)) {
    // The world's request is cleared without a new serial, so applyScreenRequest does not take it
    // for another request. Resetting the blink keeps the stage from staying hidden after the
    // effect ends.
    world.screenEffect.effect = 0;
    blinkHidden_ = false;
  }
}

void OverlayDrawer::screenColour(gfx::Surface& back, Stage&, bool stopped) {
  if (!colour_.active()) return;
  // A stopped frame still applies the current colour but does not move the fade on.
  if (!stopped) colour_.step();
  colour_.apply(back);
}

}  // namespace kestrova::scenes

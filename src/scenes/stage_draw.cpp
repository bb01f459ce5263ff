/*
 * Draws one frame of a running stage onto the back buffer: backgrounds, blocks, the hero, items,
 * characters and shots by layer, then effects, messages and the status display. Pictures are
 * loaded by loadGraphics, and draw then runs once a frame, setting the paused flag and the shown
 * area that its helpers read. Animation state is kept between frames, one player per character
 * serial and one per effect serial, until reset clears it for a new stage. Drawing also changes
 * the world: a character whose death has played out is removed, finished effect animations are
 * erased, and the hero's screen position is stored.
 */
#include "scenes/stage_draw.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrova::scenes {

using stage::Chara;
using stage::Stage;

namespace {

// Graphic sources of blocks, characters and items.
enum GraphicSource {
  // Blocks, characters and items carry these numbers in their graphicSource, and sheetFor switches
  // on them, so the values have to stay as they are.
  kSourceBlock = 0,
  kSourceChara = 1,
  kSourceItem = 2,
  kSourceShot = 3,
  kSourceExclusive = 4
};

constexpr int kScreenWidth = 640, kScreenHeight = 480;
// A stop for the tiling loops. A tile is at least one dot wide and starts less than one tile left
// of the screen, so 640 columns is the most a row can need.
constexpr int kMaxTiles = 1000;
constexpr int kMarkColumns = 15;
constexpr int kFirstFont = 0, kSecondFont = 1;
// From this many lives on, the status display shows "-" in place of the count.
constexpr int kInfiniteLives = 999999;

// The hide-while-paused switch of the system record (member 30).
bool hideWhilePaused(const records::SystemData& system) {
  return system.member30 != 0;
}

// v mod m in [0, m) for any v, m > 0.
int wrap(double v, int m) {
  // NaN is the one value that differs from itself; casting it to int would be undefined.
  if (!(v == v) || m <= 0) return 0;  // not a number
  const double r = std::fmod(std::floor(v), static_cast<double>(m));
  const int i = static_cast<int>(r);
  // fmod keeps the sign of v, so negatives are lifted by one period: v = -1 with m = 640 gives -1,
  // then 639.
  return i < 0 ? i + m : i;
}

// A world distance on the screen as a whole dot (far-off values held within the int range).
int toScreenDot(double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined.
  return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9));
}

int toScreen(const stage::ScrollAxis& axis, double pos, int offset) {
  return axis.toScreen(pos, offset);
}

// A character a warp anchored to the screen is drawn at its anchor on that axis.
int charaScreenX(const Stage& world, const Chara& c, int offset) {
  // An anchored axis ignores the scroll position, so the picture stays put on the screen while the
  // stage scrolls; the other axis may still follow the world.
  return c.anchorX ? static_cast<int>(std::floor(c.anchorScreenX)) + offset
                   : toScreen(world.scrollX, c.x, offset);
}
int charaScreenY(const Stage& world, const Chara& c, int offset) {
  return c.anchorY ? static_cast<int>(std::floor(c.anchorScreenY)) + offset
                   : toScreen(world.scrollY, c.y, offset);
}

// An automatic scroll offset kept in [0, size).
double wrapOffset(double v, int size) {
  if (size <= 0 || !std::isfinite(v)) return 0;
  double r = std::fmod(v, static_cast<double>(size));
  if (r < 0) r += size;
  // Adding size to a tiny negative remainder can round up to size itself, which lies outside the
  // range, so that case becomes 0.
  return r >= size ? 0 : r;
}

// The HP (0) or SP (1) bar of a character while the change a hit made shows.
BarView barOf(const Chara& c, int which) {
  const stage::BarAnimation& bar = which == 0 ? c.hpBar : c.spBar;
  return {bar.frames, bar.length, bar.change};
}

}  // namespace

// Turns a stored background record into named fields. Numbers and texts are indexed separately, so
// get(1) is the visible flag while text(1) is the picture file. The colour is held to 0-255 and
// any non-zero layer becomes 1, the layer in front of the objects.
BackgroundView BackgroundView::from(const records::BackgroundDef& r) {
  BackgroundView b;
  b.visible = r.get(1) != 0;
  b.plainColour = r.get(2) != 0;
  b.colour = static_cast<uint32_t>(std::clamp<int64_t>(r.get(3), 0, 255));
  b.layer = r.get(4) != 0 ? 1 : 0;
  b.rateX = r.getDouble(5);
  b.rateY = r.getDouble(6);
  b.autoX = r.get(7) != 0;
  b.autoY = r.get(8) != 0;
  b.speedX = r.getDouble(9);
  b.speedY = r.getDouble(10);
  b.file = r.text(1);
  return b;
}

StageDrawer::StageDrawer(DrawService& draw, const records::ProjectDatabase& database,
                         const records::SystemData& system, bool directStart, bool launchedByEditor)
    : draw_(draw),
      database_(database),
      system_(system),
      directStart_(directStart),
      launchedByEditor_(launchedByEditor) {
  // One list of frame tables for each animation set, under the same index as in the database, so a
  // character's animationSet can be used directly. They are built once here and handed to the
  // players by animationFor.
  setTables_.resize(database.animeSets.size());
  for (size_t s = 0; s < database.animeSets.size(); ++s)
    for (const records::Anime& anime : database.animeSets[s].animations)
      setTables_[s].push_back(records::BuildAnimeFrameTable(anime, false));
}

StageDrawer::~StageDrawer() {
  releaseGraphics();
}

// Loads the pictures this class owns: exclusive character sheets, sword sheets and effect sheets.
// It releases the old ones first, so it can be called again. Each list has the size of its
// database list and entry 0 stays empty, so database numbers index it directly. A failed file is
// logged and loading goes on; its surface is then skipped when drawing.
void StageDrawer::loadGraphics() {
  releaseGraphics();
  const int depth = draw_.colourDepth();
  exclusive_.resize(database_.charaBitmaps.size());
  for (size_t i = 1; i < database_.charaBitmaps.size(); ++i) {
    const std::string& file = database_.charaBitmaps[i].bitmapFile;
    OwnedPicture& p = exclusive_[i];
    // The plain and the mirrored sheet stand or fall together: if either load fails, both are
    // released. An empty file name is reported here too, whereas swords and effects without a file
    // are passed over silently.
    if (file.empty() ||
        gfx::DDCreateSurfaceFromFile(p.plain, file, true, depth, 0, 0, false, false, 0, 0) != 0 ||
        gfx::DDCreateSurfaceFromFile(p.mirrored, file, true, depth, 0, 0, false, false, 32, 0) != 0) {
      diag::reportf("専用bmp %s 読み込み失敗！", text::sjisToUtf8(file).c_str());
      gfx::releaseSurface(p.plain);
      gfx::releaseSurface(p.mirrored);
    }
  }
  // Two surfaces per sword type in one flat list: type 3 has file1 at index 6 and file2 at index
  // 7. drawShot takes the odd one for a mirrored sword.
  swords_.resize(database_.swordTypes.size() * 2);
  for (size_t i = 1; i < database_.swordTypes.size(); ++i) {
    const records::SwordType& sword = database_.swordTypes[i];
    for (int k = 0; k < 2; ++k) {
      const std::string& file = k == 0 ? sword.file1 : sword.file2;
      if (file.empty()) continue;
      if (gfx::DDCreateSurfaceFromFile(swords_[i * 2 + static_cast<size_t>(k)], file, true, depth, 0, 0,
                                       false, false, 0, 0) != 0)
        diag::reportf("ソード %s 読み込み失敗！", text::sjisToUtf8(file).c_str());
    }
  }
  effects_.resize(database_.effects.size());
  for (size_t i = 1; i < database_.effects.size(); ++i) {
    const std::string& file = database_.effects[i].bitmapFile;
    if (file.empty()) continue;
    if (gfx::DDCreateSurfaceFromFile(effects_[i], file, true, depth, 0, 0, false, false, 0, 0) != 0)
      diag::reportf("エフェクト %s 読み込み失敗！", text::sjisToUtf8(file).c_str());
  }
}

// Releases the surfaces before the lists that hold them are emptied. With empty lists the loops do
// nothing, so a second call, or the destructor's call after it, has no effect.
void StageDrawer::releaseGraphics() {
  for (OwnedPicture& p : exclusive_) {
    gfx::releaseSurface(p.plain);
    gfx::releaseSurface(p.mirrored);
  }
  for (gfx::Surface& s : swords_) gfx::releaseSurface(s);
  for (gfx::Surface& s : effects_) gfx::releaseSurface(s);
  exclusive_.clear();
  swords_.clear();
  effects_.clear();
}

// Forgets the state tied to the previous run of a stage but keeps the loaded pictures. Serials
// index the players, so without this a new character could inherit a finished death from an old
// one with the same serial.
void StageDrawer::reset(const Stage&) {
  animations_.clear();
  effectPlayers_.clear();
  for (auto& o : offsets_) o = {0, 0};
  overlays_->reset();
}

// Null for a serial beyond the list, which grows only as characters are drawn. Fetch the pointer
// again for each use, since animationFor may resize the list.
const AnimationPlayer* StageDrawer::animationOf(int serial) const {
  if (serial < 0 || static_cast<size_t>(serial) >= animations_.size()) return nullptr;
  return &animations_[static_cast<size_t>(serial)].player;
}

std::array<double, 2> StageDrawer::backgroundOffset(int index) const {
  if (index < 0 || index >= kStageBackgrounds) return {0, 0};
  return offsets_[static_cast<size_t>(index)];
}

const std::string& StageDrawer::systemText(int index) const {
  // The function returns a reference, so an index out of range needs an empty string that outlives
  // the call.
  static const std::string none;
  if (index < 0 || static_cast<size_t>(index) >= system_.systemTexts.size()) return none;
  return system_.systemTexts[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------------------------
// The frame

bool StageDrawer::draw(Stage& world, const StageView& view) {
  gfx::Surface& back = screen();
  // Counts the hero, characters, items and shots drawn in this frame; each draw method adds to it.
  drawnObjects_ = 0;
  // drawEffectAnimations and drawCharaCell read this flag, so it is set before anything is drawn.
  stopped_ = view.paused;
  overlays_->prepare(back, world, view.paused);
  // With the switch on, an open pause menu leaves only the backgrounds, the bottom line and the
  // screen colour; blocks, objects, overlays and status are skipped.
  const bool hideAll = view.pauseMenu && hideWhilePaused(system_);
  // Where the frame shows: a screen effect may read only part of it. (The pause menu that
  // hides the stage draws no screen effect.)
  const gfx::PixelArea whole{0, 0, back.width, back.height};
  shown_ = hideAll ? whole : overlays_->shownArea(back, world);
  // Automatic scrolling moves once per frame and stands still during a pause. It comes before both
  // background passes, so they use the same offsets.
  if (!view.paused) stepBackgrounds(world);
  drawBackgrounds(world, 0);

  bool heroEnded = false;
  if (!hideAll) {
    overlays_->pictures(back, world, 0, view.paused);
    drawBlocks(world, 0);
    const bool layered = world.working.get(records::StageData::kLayerMode) != 0;
    // With layers on, eight passes draw objects from layer 0 to 7, later ones on top. With layers
    // off, a single pass takes every object whatever its layer.
    for (int layer = 0; layer < (layered ? 8 : 1); ++layer)
      drawObjects(world, layer, layered, !view.paused, heroEnded);
    // Blocks of layer 1 come after all the objects and so cover them.
    drawBlocks(world, 1);
  }
  drawBackgrounds(world, 1);
  if (!hideAll) {
    overlays_->rangeDisplay(back, world);
    overlays_->pictures(back, world, 1, view.paused);
    drawEffectAnimations(world);
    overlays_->effects(back, world);
    overlays_->messages(back, world, view.paused);
    overlays_->screenEffect(back, world, view.paused);
    // The screen effect has read its part of the frame by now. What follows is drawn to the
    // finished picture and must not be clipped to that part.
    shown_ = whole;
    // Both background layers are painted again over the finished frame, which covers the blocks
    // and objects drawn before.
    if (overlays_->backgroundsOnly()) {
      drawBackgrounds(world, 0);
      drawBackgrounds(world, 1);
    }
    // Status and time come after the screen effect, so the effect does not change them.
    if (world.working.get(records::StageData::kStatusDisplay) != 0) drawStatus(world, view.status);
    if (!world.noTimeLimit) drawBigNumber(272, 24, std::clamp(world.timeLeft, 0, 999), 3);
  }
  if (view.bottomLine) {
    // A direct start takes precedence when both flags are set; only one of the two texts is shown.
    if (directStart_)
      drawCentredText(27, 456);
    else if (launchedByEditor_)
      drawCentredText(26, 456);
  }
  overlays_->screenColour(back, world, view.paused);
  // True only in the frame in which the hero's death finishes; drawHero reports it once.
  return heroEnded;
}

// Steps and draws the effect animations. Each has a player in effectPlayers_, found by serial and
// made when the serial is first seen. When a player ends, it and its world entry are erased
// together.
void StageDrawer::drawEffectAnimations(Stage& world) {
  const double scrollX = world.scrollX.position, scrollY = world.scrollY.position;
  for (size_t i = 0; i < world.effectAnimations.size();) {
    const stage::EffectAnimation& e = world.effectAnimations[i];
    // The entry number must lie inside both the frame tables and the effect records, as both are
    // indexed with it below. Entry 0 is not an effect.
    const bool known = e.entry > 0 && static_cast<size_t>(e.entry) < database_.effectFrameTables.size() &&
                       static_cast<size_t>(e.entry) < database_.effects.size();
    auto [it, fresh] = effectPlayers_.try_emplace(e.serial);
    AnimationPlayer& player = it->second;
    if (fresh && known) {
      // A pointer and a count of one: the player gets a single table, so animation 0 is the only
      // one it can start.
      player.setTables({&database_.effectFrameTables[static_cast<size_t>(e.entry)], 1});
      player.start(0, true);
    }
    // It stands still with the world, unless the world stands still for it.
    const int32_t pattern = !known                    ? kPatternEnded
                            : stopped_ && !e.stopGame ? player.pattern()
                                                      : player.step(true);
    // The index is not advanced here, because erasing moves the next animation into position i.
    if (pattern == kPatternEnded || player.ended()) {
      effectPlayers_.erase(it);
      world.effectAnimations.erase(world.effectAnimations.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    // Advanced before the checks below, so an effect with nothing to draw is skipped without
    // stalling the loop. Its player has already stepped, so it still ends on time.
    ++i;
    const records::Effect& effect = database_.effects[static_cast<size_t>(e.entry)];
    const gfx::Surface* image =
        static_cast<size_t>(e.entry) < effects_.size() ? &effects_[static_cast<size_t>(e.entry)] : nullptr;
    const int pw = effect.patternWidth, ph = effect.patternHeight;
    if (!image || !image->hasStore() || pattern < 0 || pw <= 0 || ph <= 0 || e.width <= 0 || e.height <= 0)
      continue;
    // Patterns run along the image's rows of cells.
    const int columns = std::max(1, image->width / pw);
    // With a sheet 160 dots wide and patterns 32 wide there are 5 columns, so pattern 7 is column
    // 2 of row 1: sx = 64, sy = ph. The products are 64-bit so that large patterns cannot overflow
    // before the height check.
    const int64_t sx = int64_t{pattern % columns} * pw, sy = int64_t{pattern / columns} * ph;
    // A row of cells cut off by the sheet's lower edge is not drawn at all.
    if (sy + ph > image->height) continue;
    const int x = toScreenDot(e.x - scrollX), y = toScreenDot(e.y - scrollY);
    if (e.width == pw && e.height == ph)
      gfx::blit(screen(), x, y, pw, ph, *image, static_cast<int>(sx), static_cast<int>(sy), true);
    else
      gfx::stretchBlit(screen(), x, y, e.width, e.height, *image, static_cast<int>(sx), static_cast<int>(sy),
                       pw, ph, true);
  }
  // Players of animations that were removed from the list (effect 0, a new stage).
  std::erase_if(effectPlayers_, [&](const auto& entry) {
    // Each player whose serial is no longer in the world's list is dropped, so the map does not
    // grow with effects that ended elsewhere.
    return std::none_of(world.effectAnimations.begin(), world.effectAnimations.end(),
                        [&](const stage::EffectAnimation& e) { return e.serial == entry.first; });
  });
}

// Moves the offsets of automatically scrolling backgrounds by one frame. The speed is subtracted
// and the result wrapped to the picture size: from 0 with speed 2 and a width of 640, the offset
// becomes 638. A picture without a size gives 0.
void StageDrawer::stepBackgrounds(const Stage& world) {
  const size_t count = std::min<size_t>(kStageBackgrounds, world.working.backgrounds.size());
  for (size_t i = 0; i < count; ++i) {
    const BackgroundView b = BackgroundView::from(world.working.backgrounds[i]);
    const gfx::Surface& image = draw_.slot(kStageSlotBackgrounds + static_cast<int>(i));
    auto& o = offsets_[i];
    if (b.autoX) o[0] = wrapOffset(o[0] - b.speedX, image.width);
    if (b.autoY) o[1] = wrapOffset(o[1] - b.speedY, image.height);
  }
}

// Draws the visible backgrounds of one layer in three steps: collect the pieces in order, go
// through them from front to back to find rows that later pieces cover, then draw from back to
// front without those rows. The result is the same as drawing everything, with less copying.
void StageDrawer::drawBackgrounds(const Stage& world, int layer) {
  gfx::Surface& back = screen();
  const size_t count = std::min<size_t>(kStageBackgrounds, world.working.backgrounds.size());
  // What this layer draws, in order: a plain colour or a picture tiled from (x0, y0).
  struct Piece {
    const gfx::Surface* image = nullptr;  // null: the colour
    uint32_t colour = 0;
    int x0 = 0, y0 = 0;
    bool transparent = false;
  };
  std::array<Piece, kStageBackgrounds> pieces;
  size_t n = 0;
  // The rearmost piece of layer 0 has nothing to show through to, so it is copied without
  // transparency. Layer 1 lies over the objects, so its pictures are all drawn transparent.
  bool first = layer == 0;
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    const BackgroundView b = BackgroundView::from(world.working.backgrounds[i]);
    if (!b.visible || b.layer != layer) continue;
    // Set before the picture is checked: the plain fill at the end is for a layer 0 without any
    // visible background, not for one whose picture is absent.
    any = true;
    if (b.plainColour) {
      pieces[n++] = {nullptr, b.colour, 0, 0, false};
      first = false;
      continue;
    }
    const gfx::Surface& image = draw_.slot(kStageSlotBackgrounds + static_cast<int>(i));
    if (!image.hasStore() || image.width <= 0 || image.height <= 0) continue;
    // An automatic background moves with the scroll plus its own offset; any other moves at its
    // rate. With a scroll position of 420 and a rate of 0.5, left is (420 - 320) * 0.5 = 50.
    const double left =
        b.autoX ? world.scrollX.position + offsets_[i][0] - 320 : (world.scrollX.position - 320) * b.rateX;
    const double top =
        b.autoY ? world.scrollY.position + offsets_[i][1] - 320 : (world.scrollY.position - 320) * b.rateY;
    // The negated wrap puts the first tile at or just before the screen's edge. For left = 700 and
    // a width of 640, wrap gives 60, so tiles start at -60 and 580.
    pieces[n++] = {&image, 0, -wrap(left, image.width), -wrap(top, image.height), !first};
    first = false;
  }
  // Screen rows a later piece covers wholly need no earlier piece: a colour covers them all, a
  // picture (tiled across the whole width) the rows whose picture row is opaque throughout.
  // Rows and columns outside the part of the frame that shows need none.
  const int left = std::clamp(shown_.x0, 0, kScreenWidth), right = std::clamp(shown_.x1, left, kScreenWidth);
  const int top = std::clamp(shown_.y0, 0, kScreenHeight), bottom = std::clamp(shown_.y1, top, kScreenHeight);
  std::array<bool, kScreenHeight> hidden;
  // True means that the row needs no drawing. Rows outside the shown part start out true and stay
  // so.
  hidden.fill(true);
  std::fill(hidden.begin() + top, hidden.begin() + bottom, false);
  std::array<std::array<bool, kScreenHeight>, kStageBackgrounds> under;
  for (size_t k = n; k-- > 0;) {
    // Copied before this piece adds its own rows, because a piece hides only what was drawn before
    // it, not itself.
    under[k] = hidden;
    const Piece& p = pieces[k];
    // A piece that does not simply replace what lies under its opaque dots hides nothing, so the
    // earlier pieces keep their rows.
    if (p.image && !gfx::replacesUnderOpaque(back, *p.image)) continue;
    if (!p.image || p.image->allOpaque) {
      hidden.fill(true);
      continue;
    }
    // A picture that is not opaque throughout has its table of runs.
    const gfx::OpaqueRuns& runs = *p.image->runs;
    const int height = p.image->height;
    // Follows the picture row that falls on each screen row. With y0 = -100, a height of 240 and
    // top = 0 it starts at row 100 and wraps to 0 after 140 screen rows. The remainder cannot be
    // negative, since y0 is at most 0.
    for (int y = top, row = (top - p.y0) % height; y < bottom; ++y, row = row + 1 == height ? 0 : row + 1)
      if (runs.whole(row, row + 1)) hidden[static_cast<size_t>(y)] = true;
  }
  for (size_t k = 0; k < n; ++k) {
    const Piece& p = pieces[k];
    const std::array<bool, kScreenHeight>& skip = under[k];
    if (!p.image) {
      // The colour is left out only when every row is covered. Otherwise the whole shown part is
      // filled, and later pieces paint over the rows they hide.
      if (std::find(skip.begin(), skip.end(), false) != skip.end())
        gfx::fillRect(back, left, top, right - left, bottom - top, p.colour);
      continue;
    }
    const gfx::Surface& image = *p.image;
    // The runs of rows this piece shows in.
    for (int y = 0; y < kScreenHeight;) {
      while (y < kScreenHeight && skip[static_cast<size_t>(y)]) ++y;
      // Rows from here up to y form one unbroken run to draw; each run is tiled separately.
      const int from = y;
      while (y < kScreenHeight && !skip[static_cast<size_t>(y)]) ++y;
      // Only skipped rows were left, so y has reached the bottom of the screen.
      if (from == y) break;
      int rows = 0;
      for (int ty = p.y0; ty < kScreenHeight && rows < kMaxTiles; ty += image.height, ++rows) {
        // The tile is cut to the run of rows and to the shown columns.
        const int a = std::max(ty, from), b = std::min(ty + image.height, y);
        if (a >= b) continue;
        int columns = 0;
        for (int x = p.x0; x < kScreenWidth && columns < kMaxTiles; x += image.width, ++columns) {
          const int l = std::max(x, left), r = std::min(x + image.width, right);
          // The part cut off at the left and top is added to the source position: a tile at x =
          // -60 clipped to l = 0 is read from its column 60.
          if (l < r) gfx::blit(back, l, a, r - l, b - a, image, l - x, a - ty, p.transparent);
        }
      }
    }
  }
  // Nothing is visible on the back layer, so the shown part is filled; otherwise dots of the
  // previous frame could remain.
  if (layer == 0 && !any) gfx::fillRect(back, left, top, right - left, bottom - top, 16);
}

// ---------------------------------------------------------------------------------------------
// Blocks

StageDrawer::Sheet StageDrawer::sheetFor(int source, int graphic, bool mirrored) {
  // Gives the sheet and its cell size for a graphic source. An unknown source or a number out of
  // range gives a sheet without a surface, which drawCell and drawCharaCell skip.
  switch (source) {
    case kSourceBlock:
      return {&draw_.slot(kStageSlotBlocks), 32};
    case kSourceChara: {
      // Character sheets are numbered from 1 to 8, and lower numbers count as 1. Each takes two
      // slots, plain then mirrored: graphic 3 mirrored is slot 2 * 2 + 1 = 5 after the first.
      const int g = graphic < 1 ? 1 : graphic;
      if (g > 8) return {};
      return {&draw_.slot(kStageSlotCharacters + 2 * (g - 1) + (mirrored ? 1 : 0)), 32};
    }
    case kSourceItem:
      return {&draw_.slot(kStageSlotItems), 32};
    case kSourceShot:
      return {&draw_.slot(kStageSlotShots + (mirrored ? 1 : 0)), 16};
    case kSourceExclusive:
      // Entry 0 was not loaded, so exclusive graphics start at 1.
      if (graphic < 1 || static_cast<size_t>(graphic) >= exclusive_.size()) return {};
      return {mirrored ? &exclusive_[static_cast<size_t>(graphic)].mirrored
                       : &exclusive_[static_cast<size_t>(graphic)].plain,
              32};
    default:
      return {};
  }
}

void StageDrawer::drawCell(const Sheet& sheet, int pattern, int x, int y, int size) {
  if (!sheet.surface || !sheet.surface->hasStore() || pattern < 0) return;
  const int columns = std::max(1, sheet.surface->width / sheet.cell);
  // Patterns count from 0 along the rows. On a sheet 480 dots wide with 32-dot cells, pattern 17
  // is column 2 of row 1, at (64, 32).
  const int sx = (pattern % columns) * sheet.cell, sy = (pattern / columns) * sheet.cell;
  // Patterns beyond the last row of the sheet draw nothing.
  if (sy >= sheet.surface->height) return;
  // A cell smaller than the object (shot pictures of 16 dots on a 32-dot block) is centred.
  if (size == sheet.cell) {
    gfx::blit(screen(), x, y, size, size, *sheet.surface, sx, sy, true);
  } else if (sheet.cell < 32 && size == 32) {
    gfx::blit(screen(), x + (32 - sheet.cell) / 2, y + (32 - sheet.cell) / 2, sheet.cell, sheet.cell,
              *sheet.surface, sx, sy, true);
  } else {
    gfx::stretchBlit(screen(), x, y, size, size, *sheet.surface, sx, sy, sheet.cell, sheet.cell, true);
  }
}

void StageDrawer::drawCharaCell(const Stage& world, const Chara& c, const Sheet& sheet, int pattern, int x,
                                int y, int size) {
  if (!sheet.surface || !sheet.surface->hasStore() || pattern < 0) return;
  const int columns = std::max(1, sheet.surface->width / sheet.cell);
  const int sx = (pattern % columns) * sheet.cell, sy = (pattern / columns) * sheet.cell;
  if (sy >= sheet.surface->height) return;
  // The overlays may draw the character in their own way and return true when they did. A small
  // cell on a 32-dot body is kept from them, because it has to be centred, which drawCell does.
  if (sheet.cell == 32 || size != 32) {
    if (overlays_->drawCharacter(screen(), world, c, *sheet.surface, sx, sy, sheet.cell, x, y, size,
                                 stopped_))
      return;
  }
  drawCell(sheet, pattern, x, y, size);
}

void StageDrawer::drawBlocks(Stage& world, int layer) {
  const stage::BlockMap& map = world.blocks;
  if (map.size() == 0) return;
  const int sx = static_cast<int>(std::floor(world.scrollX.position));
  const int sy = static_cast<int>(std::floor(world.scrollY.position));
  // The shift rounds down for negative positions too: sx = -5 gives column -1 and dx = 27, so
  // tiles keep their places when the view passes the stage's left edge.
  const int firstColumn = sx >> 5, firstRow = sy >> 5;
  const int dx = sx - (firstColumn << 5), dy = sy - (firstRow << 5);
  const gfx::Surface& marks = draw_.slot(kStageSlotMarks);
  // The screen holds 15 by 20 blocks; one more row and column fill the edge when the scroll
  // position is not a multiple of 32.
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 21; ++column) {
      const int index = map.index(firstColumn + column, firstRow + row);
      if (index < 0) continue;
      const stage::BlockCell& cell = map.cell(index);
      // Pattern 0 is an empty cell. Stored patterns count from 1, hence the subtraction when the
      // cell is drawn.
      if (!cell.definition || cell.pattern == 0 || cell.hidden || cell.layer != layer) continue;
      // A latched cell that has already appeared stays without asking the script again; other
      // cells with conditions are checked each time they are about to be drawn.
      if (cell.hasConditions && !(cell.conditionLatch && cell.appeared) &&
          !world.script().blockAppears(world, cell))
        continue;
      const int x = column * 32 - dx, y = row * 32 - dy;
      if (x + 32 <= shown_.x0 || x >= shown_.x1 || y + 32 <= shown_.y0 || y >= shown_.y1)
        continue;  // not shown
      drawCell(sheetFor(cell.graphicSource, cell.bitmap, false), cell.pattern - 1, x, y, 32);
      // The mark sheet has 15 columns of 32 dots, so mark 17 is read from (64, 32).
      if (cell.markShown && marks.hasStore())
        gfx::blit(screen(), x, y, 32, 32, marks, (cell.mark % kMarkColumns) * 32,
                  (cell.mark / kMarkColumns) * 32, true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Objects

StageDrawer::ObjectAnimation& StageDrawer::animationFor(const Chara& c) {
  // Serials index the list directly, and negative ones share entry 0. The reference returned
  // should not be kept across another call, which may resize the list.
  const size_t serial = static_cast<size_t>(std::max(0, c.serial));
  if (animations_.size() <= serial) animations_.resize(serial + 1);
  ObjectAnimation& a = animations_[serial];
  const int set = c.profile.animationSet;
  // A character whose profile switches to another animation set gets the new tables and starts its
  // current animation from the beginning. A set out of range leaves the player without tables.
  if (a.set != set) {
    a.set = set;
    if (set >= 0 && static_cast<size_t>(set) < setTables_.size())
      a.player.setTables(setTables_[static_cast<size_t>(set)]);
    else
      a.player.setTables({});
    a.player.start(c.animation, true);
  }
  return a;
}

// Returns the pattern to show, or kPatternEnded once a death is over. A character goes from living
// to dying, where it either plays its death animation or holds its last pattern, and then to
// finished, which is final until reset. With step false nothing advances.
int32_t StageDrawer::animate(ObjectAnimation& a, const Chara& c, bool step) {
  if (a.finished) return kPatternEnded;
  // Runs once per death; dying then blocks a second start.
  if (c.dead && !a.dying) {
    a.dying = true;
    const bool hasDeath =
        a.set >= 0 && static_cast<size_t>(a.set) < setTables_.size() &&
        setTables_[static_cast<size_t>(a.set)].size() > static_cast<size_t>(kDeathAnimation);
    if (hasDeath) {
      a.player.start(kDeathAnimation, true);
      a.deathPlays = true;
    } else {
      // The set has no death animation, so the last pattern stays for a fixed number of frames
      // before the character counts as finished.
      a.hold = kDeathHoldFrames;
    }
  }
  // A dying character ignores changes of its animation, which would otherwise interrupt the death.
  if (!a.dying) a.player.change(c.animation, true);
  if (!step) {
    if (a.hold == 0 && !a.player.ended()) a.pattern = a.player.pattern();
    return a.pattern;
  }
  if (a.hold > 0) {
    // The frame in which the count reaches 0 already reports the end, so a hold of 3 shows the
    // pattern for two stepped frames.
    if (--a.hold == 0) a.finished = true;
    return a.finished ? kPatternEnded : a.pattern;
  }
  const int32_t p = a.player.step(a.deathPlays);
  if (p == kPatternEnded && a.deathPlays) {
    a.finished = true;
    return kPatternEnded;
  }
  // When a living character's animation runs out, its last pattern stays in view.
  if (p != kPatternEnded) a.pattern = p;
  return a.pattern;
}

void StageDrawer::drawObjects(Stage& world, int layer, bool layered, bool animate, bool& heroEnded) {
  auto inLayer = [&](int objectLayer) { return !layered || objectLayer == layer; };
  // drawHero stands to the left of the ||, so the hero is still drawn when heroEnded is already
  // true.
  if (world.hasHero() && inLayer(world.hero().layer)) heroEnded = drawHero(world, animate) || heroEnded;
  // Items have no layer of their own here and are drawn with layer 0.
  for (const auto& item : world.items)
    if (!item->removed && inLayer(0)) drawItem(world, *item);
  // Goes by index and reads the size again each time, since drawCharacter can take a character out
  // of the world.
  for (size_t i = 0; i < world.charas.size(); ++i) {
    Chara& c = *world.charas[i];
    if (c.removed || !inLayer(c.layer)) continue;
    drawCharacter(world, c, animate);
  }
  for (const auto& shot : world.shots)
    if (inLayer(shot->layer)) drawShot(world, *shot);
}

// Draws the hero and returns true in the one frame in which the death finishes. Unlike other
// characters, the hero is not removed; the caller acts on the result.
bool StageDrawer::drawHero(Stage& world, bool animate) {
  Chara& h = world.hero();
  // Stored before any early return, so the position is current for a hidden or finished hero too.
  // It takes no account of a warp anchor or of the size offsets.
  h.screenX = toScreen(world.scrollX, h.x, 0);
  h.screenY = toScreen(world.scrollY, h.y, 0);
  ObjectAnimation& a = animationFor(h);
  const bool wasFinished = a.finished;
  const int32_t pattern = this->animate(a, h, animate);
  // animate keeps answering kPatternEnded afterwards, so the earlier state is compared to report
  // the end only once.
  if (pattern == kPatternEnded) return a.finished && !wasFinished;
  if (!h.hidden) {
    const int gx = charaScreenX(world, h, h.sizeOffsets[0]);
    const int gy = charaScreenY(world, h, h.sizeOffsets[1]);
    int p = pattern + h.profile.patternOffset;
    if (a.set >= 0 && static_cast<size_t>(a.set) < database_.animeSets.size()) {
      const records::AnimeSet& set = database_.animeSets[static_cast<size_t>(a.set)];
      // The offsets add up: an invincible hero in flight uses the pattern shifted by both.
      if (h.invincibleTime > 0 || h.hitInvincibility > 0) p += set.invincibleOffset;
      if (h.flying != stage::kFlyingOff) p += set.flyingOffset;
    }
    // Scale 0 or less counts as 1; scale 2 gives a 64-dot picture.
    const int size = 32 * std::max(1, h.scale);
    drawCharaCell(world, h, sheetFor(h.profile.graphicSource, h.profile.graphic, h.direction == 1), p, gx, gy,
                  size);
    ++drawnObjects_;
    if (!h.dead) drawBars(h, gx, gy);
  }
  overlays_->characterEffects(screen(), world, h);
  return false;
}

// Animates and draws one character other than the hero, and removes it from the world when its
// death has played out.
void StageDrawer::drawCharacter(Stage& world, Chara& c, bool animate) {
  if (!c.exists) return;
  // A living character off the screen is neither animated nor drawn, though an active one keeps
  // its character effects. A dead one goes on, because its animation has to finish before it can
  // be removed.
  if (!c.dead && !c.onScreen) {
    if (c.active) overlays_->characterEffects(screen(), world, c);
    return;
  }
  ObjectAnimation& a = animationFor(c);
  const int32_t pattern = this->animate(a, c, animate);
  if (pattern == kPatternEnded) {
    // The death has played out: the character leaves the world.
    if (c.dead) world.removeCharacter(c);
    // Also leaves out the character effects; c must not be used once it has been removed.
    return;
  }
  const int gx = charaScreenX(world, c, c.sizeOffsets[0]);
  const int gy = charaScreenY(world, c, c.sizeOffsets[1]);
  if (!c.hidden) {
    int p = pattern + c.profile.patternOffset;
    if (a.set >= 0 && static_cast<size_t>(a.set) < database_.animeSets.size()) {
      const records::AnimeSet& set = database_.animeSets[static_cast<size_t>(a.set)];
      if (c.invincibleTime > 0 || c.hitInvincibility > 0) p += set.invincibleOffset;
      if (c.blockChara) p += set.blockCharaOffset;
      if (c.flying != stage::kFlyingOff) p += set.flyingOffset;
    }
    const int size = 32 * std::max(1, c.scale);
    drawCharaCell(world, c, sheetFor(c.profile.graphicSource, c.profile.graphic, c.direction == 1), p, gx, gy,
                  size);
    const gfx::Surface& marks = draw_.slot(kStageSlotMarks);
    if (c.profile.markShown && marks.hasStore())
      gfx::blit(screen(), gx, gy, 32, 32, marks, (c.mark % kMarkColumns) * 32, (c.mark / kMarkColumns) * 32,
                true);
    ++drawnObjects_;
    if (!c.dead) drawBars(c, gx, gy);
  }
  // Hidden characters reach this too: only the picture, mark and bars are left out, not the
  // effects.
  overlays_->characterEffects(screen(), world, c);
}

void StageDrawer::drawItem(Stage& world, const stage::Item& item) {
  // Item patterns count from 1, as blocks do; 0 means no picture.
  if (!item.exists || !item.onScreen || item.taken || item.hidden || item.pattern <= 0) return;
  const int x = toScreen(world.scrollX, item.x, (32 - item.width) / 2);
  const int y = toScreen(world.scrollY, item.y, (32 - item.height) / 2);
  drawCell(sheetFor(item.graphicSource, item.bitmap, false), item.pattern - 1, x, y, 32);
  const gfx::Surface& marks = draw_.slot(kStageSlotMarks);
  if (item.markShown && marks.hasStore())
    gfx::blit(screen(), x, y, 32, 32, marks, (item.mark % kMarkColumns) * 32, (item.mark / kMarkColumns) * 32,
              true);
  ++drawnObjects_;
}

// Draws one unmirrored 32-dot graphic at a screen position. The pattern counts from 1, and 0 or
// less draws nothing.
void StageDrawer::drawGraphic(int source, int number, int pattern, int x, int y) {
  if (pattern <= 0) return;
  drawCell(sheetFor(source, number, false), pattern - 1, x, y, 32);
}

void StageDrawer::drawShot(Stage& world, const stage::Shot& shot) {
  const Chara& b = shot.base;
  if (!shot.live() || shot.hidden || !b.onScreen) return;
  const int scale = std::max(1, b.scale);
  const int x = toScreen(world.scrollX, b.x, 0), y = toScreen(world.scrollY, b.y, 0);
  const bool mirrored = b.direction == 1;
  if (shot.projectile) {
    // A projectile's picture comes from the shot sheet by its graphic number and direction,
    // centred on its body and stretched with its scale.
    const int size = 16 * scale;
    // A shot's graphic number is the cell itself, counted from 0. With scale 1 on a body 32 dots
    // wide, the 16-dot picture starts 8 dots in.
    drawCell(sheetFor(kSourceShot, 0, mirrored), shot.graphic, x + (b.width - size) / 2,
             y + (b.height - size) / 2, size);
    ++drawnObjects_;
    return;
  }
  // A sword: the current frame's cell of its sword image over the body.
  const size_t image = static_cast<size_t>(std::max(0, shot.swordType)) * 2 + (mirrored ? 1 : 0);
  // swordFrame indexes the shot's own frame list; outside it there is no picture for this moment.
  // Swords are found by type and direction, two sheets per type.
  if (image >= swords_.size() || shot.swordFrame < 0 ||
      static_cast<size_t>(shot.swordFrame) >= shot.swordFrames.size())
    return;
  const gfx::Surface& sheet = swords_[image];
  const stage::SwordFrame& f = shot.swordFrames[static_cast<size_t>(shot.swordFrame)];
  if (!sheet.hasStore() || f.width <= 0 || f.height <= 0 || f.pattern < 0) return;
  // The grid follows the frame's own size: on a sheet 192 dots wide, a frame 48 wide has 4
  // columns, and pattern 5 is column 1 of row 1.
  const int columns = std::max(1, sheet.width / f.width);
  const int sx = (f.pattern % columns) * f.width, sy = (f.pattern / columns) * f.height;
  if (sy >= sheet.height) return;
  // Stretched to the body, so the picture matches the sword's current width and height whatever
  // the frame's size.
  gfx::stretchBlit(screen(), x, y, b.width, b.height, sheet, sx, sy, f.width, f.height, true);
  ++drawnObjects_;
}

void StageDrawer::drawBars(const Chara& c, int x, int y) {
  // A 26 x 3 bar a few dots above the picture, filled in fiftieths of the maximum; the part
  // just lost shows in a second colour until the bar's frames run out.
  for (int which = 0; which < 2; ++which) {
    const BarView bar = barOf(c, which);
    if (bar.frames <= 0) continue;
    // The HP frame covers rows y - 6 to y - 2 and the SP frame rows y - 10 to y - 6, so they share
    // one border row.
    const int by = y - 6 - 4 * which;
    // Fiftieths are halved to dots: a length of 30 with a change of 10 fills 15 dots and shows 5
    // more in the second colour.
    const int filled = std::clamp(bar.length, 0, 50) / 2;
    const int change = std::clamp(bar.change, 0, 50 - bar.length) / 2;
    gfx::fillRect(screen(), x + 2, by, 28, 5, 1);
    gfx::fillRect(screen(), x + 3, by + 1, filled, 3, which == 0 ? 88 : 152);
    if (change > 0) gfx::fillRect(screen(), x + 3 + filled, by + 1, change, 3, 24);
  }
}

// ---------------------------------------------------------------------------------------------
// Status display, captions, texts

void StageDrawer::drawStatus(const Stage& world, const StatusValues& values) {
  // Works in two passes: the first measures the items that are switched on, the second draws them
  // with equal gaps. The index decides the content: 0 the earlier total, 1 the score, 2 HP, 3 SP,
  // 4 lives.
  const auto& items = system_.statusItems;
  struct Shown {
    int item;
    int width;
  };
  std::vector<Shown> shown;
  int sum = 0;
  // Counts characters, not bytes: a two-byte Shift-JIS character is one, since each label
  // character is given 16 dots.
  auto labelChars = [](const std::string& s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n)
      if (text::isSjisLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ++i;
    return n;
  };
  for (int i = 0; i < 5 && static_cast<size_t>(i) < items.size(); ++i) {
    const records::StatusItem& item = items[static_cast<size_t>(i)];
    if (item.values[0] == 0) continue;
    const bool bar = i == 2 || i == 3;
    // An icon and 6 digits take 16 + 96 = 112 dots. A bar takes 50 dots in place of the digits.
    // These widths must match what the second pass draws.
    int w = item.values[1] != 0 ? 16 : 16 * labelChars(item.text);
    w += bar ? 50 : 16 * std::clamp(item.values[2], 0, 40);
    shown.push_back({i, w});
    sum += w;
  }
  if (shown.empty()) return;
  gfx::Surface& back = screen();
  const gfx::Surface& strip = draw_.slot(kStageSlotStatusStrip);
  const gfx::Surface& icons = draw_.slot(kStageSlotStatusIcons);
  gfx::blit(back, 0, 0, 640, 20, strip, 0, 0, true);
  gfx::Font& font = draw_.font(kSecondFont);
  gfx::Font& small = draw_.font(kFirstFont);
  // The free width is shared among the spaces before, between and after the items: two items with
  // 338 dots in all leave gaps of 300 / 3 = 100.
  const int gap = (638 - sum) / (static_cast<int>(shown.size()) + 1);
  // Without a hero the bars show 0 of 0, which gives an empty bar.
  const Chara* hero = world.hasHero() ? &world.hero() : nullptr;
  int x = gap;
  constexpr int y = 3;
  for (const Shown& s : shown) {
    const records::StatusItem& item = items[static_cast<size_t>(s.item)];
    const bool icon = item.values[1] != 0;
    if (s.item == 2 || s.item == 3) {
      const int value = hero ? (s.item == 2 ? hero->hp : hero->sp) : 0;
      const int maximum = hero ? (s.item == 2 ? hero->maxHp : hero->maxSp) : 0;
      int bx = x;
      if (icon) {
        gfx::blit(back, x, y, 16, 16, icons, s.item == 2 ? 32 : 48, 32, true);
        bx += 16;
      } else {
        font.drawTextf(back, x, y, "%s", item.text.c_str());
        bx += 16 * labelChars(item.text);
      }
      const int column = s.item == 2 ? 0 : 64;
      gfx::blit(back, bx, y, 50, 16, icons, column, 128, true);
      // 30 of 120 fills 12 of the 50 dots. The product is 64-bit so that large HP values do not
      // overflow, and a maximum of 0 is kept out of the division.
      const int filled =
          maximum > 0 ? static_cast<int>(std::clamp<int64_t>(int64_t{value} * 50 / maximum, 0, 50)) : 0;
      const int threshold = item.values[3];
      // values[4] makes the threshold a percentage of the maximum; otherwise it is compared with
      // the value itself. 30 of 120 is 25 percent, so a threshold of 25 already switches to the
      // warning picture.
      const bool warning = item.values[4] != 0
                               ? maximum > 0 && threshold >= static_cast<int64_t>(value) * 100 / maximum
                               : value <= threshold;
      if (filled > 0) gfx::blit(back, bx, y, filled, 16, icons, column, warning ? 160 : 144, true);
      // For bars, values[2] is a switch for the small number over the bar, not a digit count.
      if (item.values[2] != 0) small.drawTextf(back, bx, 6, "%d", value);
    } else {
      const bool infinite = s.item == 4 && values.lives >= kInfiniteLives;
      const long long value = s.item == 0 ? values.totalBefore : s.item == 1 ? world.score : values.lives;
      if (icon) {
        gfx::blit(back, x, y, 16, 16, icons, 16 * s.item, 32, true);
        if (infinite)
          font.drawText(back, x + 16, y, "-");
        else
          font.drawTextf(back, x + 16, y, "%lld", value);
      } else if (infinite) {
        font.drawTextf(back, x, y, "%s-", item.text.c_str());
      } else {
        font.drawTextf(back, x, y, "%s%lld", item.text.c_str(), value);
      }
    }
    x += s.width + gap;
  }
}

void StageDrawer::drawPicture(const PictureRect& p, int x, int y, int alpha) {
  const gfx::Surface& sheet = draw_.slot(kStageSlotSystem);
  // Blending needs Direct3D; without it the picture is drawn solid whatever its alpha.
  if (alpha >= 255 || !draw_.direct3D()) {
    gfx::blit(screen(), x, y, p.w, p.h, sheet, p.x, p.y, true);
    return;
  }
  if (alpha <= 0) return;
  gfx::setAlphaOp(gfx::kOpModulate);
  // The alpha goes into the top byte over white, which leaves the picture's own colours alone: 128
  // gives 0x80FFFFFF. The alpha operation is reset afterwards so that it does not carry over to
  // later drawing.
  gfx::blitWithState(screen(), x, y, p.w, p.h, sheet, p.x, p.y, true,
                     static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu, gfx::kOpModulate);
  gfx::resetAlphaOp();
}

void StageDrawer::drawBigNumber(int x, int y, long long number, int minDigits) {
  gfx::drawNumber(screen(), x, y, 32, 32, draw_.slot(kStageSlotSystem), 0, kBigDigitsY, true, number,
                  minDigits, false);
}

void StageDrawer::drawCentredText(int index, int y) {
  const std::string& s = systemText(index);
  // An index out of range also ends here, as systemText answers it with an empty string.
  if (s.empty()) return;
  gfx::Font& font = draw_.font(kSecondFont);
  const int width = font.blockSize(s).width;
  // Centred on the 640-dot screen: a text 200 dots wide starts at x = 220.
  font.drawText(screen(), 320 - width / 2, y, s);
}

}  // namespace kestrova::scenes

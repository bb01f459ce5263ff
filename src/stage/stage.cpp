/*
 * Builds a playable stage from its records and advances it one frame at a time. SetStage fills the
 * world in a fixed order: settings, scroll, block map, hero, characters, items. After that, frame
 * reads the input, counts the time and runs the sub-steps, in which activity, movement, shots and
 * contacts follow one another. Objects refer to each other by serial or plain pointer, so a
 * removal only marks an object and compact destroys it later. Deaths and stage ends are noted in
 * ended_ and heroDied_, which runSubSteps turns into the frame's result.
 */
#include "stage/stage.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "diag/report_log.h"
#include "platform/text.h"
#include "stage/numeric.h"

namespace kestrova::stage {

using records::CharaDef;
using records::ItemDef;
using records::StageData;

const char* const kNoHeroMessage = "主人公が配置されていないのでプレイできません！";
const char* const kOutOfMemoryMessage = "メモリ不足により、ステージの初期設定に失敗しました！";

void StageEvents::log(std::string_view text) {
  diag::reportCopy(text);
}

// Measures on a fixed grid of 16 dots, counting a two-byte character as one place. "AB\nC" has a
// widest line of 2 and 2 lines, so it gives 32 by 32. An empty string still counts one line: width
// 0, height 16.
TextExtent StageEvents::measureText(std::string_view sjis) {
  constexpr int kPitch = 16;
  int widest = 0, line = 0, lines = 1;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto c = static_cast<unsigned char>(sjis[i]);
    if (c == '\n') {
      ++lines;
      line = 0;
      continue;
    }
    // The bound keeps a lead byte at the very end of the string from skipping past it; it then
    // counts as a character by itself.
    if (text::isSjisLead(c) && i + 1 < sjis.size()) ++i;
    widest = std::max(widest, ++line);
  }
  return {widest * kPitch, lines * kPitch};
}

namespace {

constexpr int kScoreMax = 999999;

// Takes a long long so that the caller can add to the score without overflowing an int before the
// range is applied.
int clampScore(long long v) {
  return static_cast<int>(std::clamp<long long>(v, 0, kScoreMax));
}

// For the owning lists: erasing the pointer destroys the object, so plain pointers to it must be
// dropped beforehand.
template <typename T, typename D>
void eraseRemoved(std::vector<std::unique_ptr<T, D>>& list) {
  std::erase_if(list, [](const std::unique_ptr<T, D>& p) { return p->removed != 0; });
}

// For the lists of plain pointers. It reads the object's removed mark, so it has to run while the
// owning list still holds that object.
template <typename T>
void eraseRemoved(std::vector<T*>& list) {
  std::erase_if(list, [](const T* p) { return p->removed != 0; });
}

}  // namespace

// groupActive_ has 65536 entries because initCharacter masks a linked group with 0xFFFF, which
// lets activityPass index it without a range check.
Stage::Stage(const StageData& loadedStage, const records::SystemData& systemRecord,
             const records::Palette* common, Random& generator)
    : loaded(loadedStage),
      working(loadedStage),
      systemData(systemRecord),
      commonPalette(common),
      random(generator),
      system(SystemSwitches::from(systemRecord)),
      groupActive_(65536, 0) {
  resetVariables();
}

Stage::~Stage() = default;

// Null selects the default hook, so script_ can be called without a null check afterwards. The
// three setters below keep the same rule.
void Stage::setScript(StageScript* s) {
  script_ = s ? s : &defaultScript_;
}
void Stage::setHits(StageHits* h) {
  hits_ = h ? h : &defaultHits_;
}
void Stage::setShots(StageShots* s) {
  shots_ = s ? s : &defaultShots_;
}
void Stage::setEvents(StageEvents* e) {
  events_ = e ? e : &defaultEvents_;
}

// At least 1001 entries, so numbers 1 to 1000 exist whatever the stage names; 1500 names would
// give 1501 entries.
void Stage::resetVariables() {
  // Variables are numbered from 1 and index the array directly (entry 0 is unused by names).
  variables.assign(std::max<size_t>(1001, working.variableNames.size() + 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void Stage::clearWorld() {
  // The group lists, bySerial_ and blockCharas_ hold plain pointers into the owning lists, so they
  // must be emptied together with them.
  for (auto& list : shotGroups) list.clear();
  shots.clear();
  for (auto& list : groups) list.clear();
  charas.clear();
  items.clear();
  heroes.clear();
  bySerial_.clear();
  blockCharas_.clear();
  blockBoxesValid_ = false;
  needsCompact_ = false;
  appearanceChecks_ = 0;
}

// Sets the world up for a new start. On OutOfMemory and NoHero the world is left empty, and frame
// then does nothing because there is no hero. The order matters throughout: each step reads what
// earlier ones wrote.
SetStageResult Stage::SetStage(const StageStart& start) {
  log(diag::format("In SetStage bLoadStage = %d", start.loadStage ? 1 : 0));
  frameCount = 0;
  // Has to come before working is replaced: characters and items keep pointers to their records,
  // and those of placed objects lie inside working.
  clearWorld();
  // Without loadStage the working copy stays as it is, including whatever was written to it since
  // it was last loaded.
  if (start.loadStage) working = loaded;

  // Seeded before the hooks and the set-up of characters run, so that numbers drawn there already
  // belong to this start's sequence.
  random.seed(start.seed);
  replayPlayback = start.replayPlayback ? 1 : 0;
  // Playback wins over recording, so a replay being played is not recorded again.
  recordReplay = start.recordReplay && !start.replayPlayback ? 1 : 0;
  if (recordReplay) events_->replaySnapshot(start.seed);

  // Looked up before the hero's record is used, but a missing hero is reported only after the
  // block map is built; a stage failing both ways therefore returns OutOfMemory.
  const int heroPlacement = records::FindHeroPlacement(working);
  // The carried state goes into the placement record itself, which is why it must be applied
  // before createHero reads that record.
  if (heroPlacement >= 0 && working.get(StageData::kTakeOverHero))
    events_->applyCarriedHeroState(working, working.charas[static_cast<size_t>(heroPlacement)]);

  events_->requestMusic(static_cast<int>(working.get(StageData::kBgm)),
                        static_cast<int>(working.get(StageData::kBgmParameter)), start.freshEntry,
                        working.get(StageData::kKeepMusic) != 0);

  serialCounter = 0;
  carriedItemCounter = 0;
  itemSerialCounter = 0;
  // Applied to working before settings is taken from it, so that the settings see the chosen
  // level.
  working.SetHitLevel(static_cast<int32_t>(working.get(StageData::kHitLevel)));
  settings = StageSettings::from(working);
  // Only grows the array. The values already there are kept from one stage to the next;
  // resetVariables is what clears them.
  if (variables.size() < working.variableNames.size() + 1)
    variables.resize(working.variableNames.size() + 1, 0);

  // Must precede buildBlockMap, which uses the strideBits computed here.
  setUpScroll();
  inputDevice = start.input;
  script_->beginStage(*this);
  if (!buildBlockMap()) {
    clearWorld();
    blocks.clear();
    return SetStageResult::OutOfMemory;
  }
  // createHero uses the placement as an index without checking it, so this test has to stand
  // before the call.
  if (heroPlacement < 0) {
    clearWorld();
    return SetStageResult::NoHero;
  }
  createHero(start);

  Chara& h = hero();
  // Puts the middle of the hero at the middle of the 640 x 480 view: x 1000 and width 20 give a
  // position of 690, so the hero's middle at 1010 appears at 320. The clamp may then move the
  // view, which is why the screen position is computed only after it.
  scrollX.position = h.x - 320 + h.width / 2;
  scrollY.position = h.y - 240 + h.height / 2;
  scrollX.clamp();
  scrollY.clamp();
  h.screenX = scrollX.toScreen(h.x, 0);
  h.screenY = scrollY.toScreen(h.y, 0);

  placeCharacters();

  // createHero and createCharacter leave these lists alone, so they are filled here, the hero
  // first and the others in list order. A group outside 0 to 7 is in no list.
  for (auto& list : groups) list.clear();
  if (h.group >= 0 && h.group < 8) groups[static_cast<size_t>(h.group)].push_back(&h);
  for (auto& c : charas)
    if (c->group >= 0 && c->group < 8) groups[static_cast<size_t>(c->group)].push_back(c.get());

  for (size_t i = 0; i < 5; ++i) deletionAreas[i] = DeletionZone::from(working.deletionAreas[i]);
  // The first three areas are those deleteByArea uses: 0 for ordinary characters, 1 for block
  // characters, 2 for items.
  for (size_t i = 0; i < 3; ++i) removeOutside[i] = deletionAreas[i].any() ? 1 : 0;

  setUpSubStepTable();

  stageEndRequest = 0;
  hpChangePending = 0;
  // Without a limit the time stays at 999, because noTimeLimit makes countTime return at once.
  if (settings.timeLimitOn) {
    timeLeft = settings.timeLimit;
    noTimeLimit = 0;
  } else {
    timeLeft = 999;
    noTimeLimit = 1;
  }
  playFrames = 0;
  playHundredths = 0;
  keyReleaseLatch = 0;
  nextStageNumber = 0;
  nextStagePath.clear();
  clearRequest = {};
  defeatedByScript = 0;
  screenEffect = {};
  screenColour = {};
  messages.clear();
  pictures.clear();
  effectAnimations.clear();
  holdRequest = 0;
  // A value above 0 would make the first frame continue an interrupted one instead of reading
  // input and counting a new frame.
  resumeSubStep_ = 0;
  subStep = 0;
  subStepTotal = 0;
  score = 0;
  if (start.input) {
    resetHistory(*start.input);
    resetEdges(*start.input);
  }
  ended_ = false;
  heroDied_ = false;

  raiseStageStart();
  // Run again because the flows started by the stage-start trigger may have moved characters or
  // changed what appearance conditions read.
  activityPass();
  log("Out SetStage");
  return SetStageResult::Ok;
}

// The map has a margin of 10 cells on each side, so a stage 100 cells wide spans 120 columns, the
// last of them 119. Each row takes a power of two of cells, so a cell's index is column + (row <<
// strideBits).
void Stage::setUpScroll() {
  const int n = settings.subSteps;
  const int width = settings.width, height = settings.height;

  scrollX = ScrollAxis{};
  scrollX.axis = 0;
  scrollX.screenSize = 640;
  scrollX.margin = 10;
  scrollX.span = width + 20;
  scrollX.strideBits = bitLength(width + 19);
  scrollX.stride = 1 << scrollX.strideBits;
  scrollX.stageStart = 320;
  // Stage bounds in dots with the margin included: the stage starts at 10 * 32 = 320, and one 100
  // cells wide ends at 110 * 32 = 3520.
  scrollX.stageEnd = std::max(0, (width + 10) * 32);
  scrollX.outerLimit = settings.sizeDotsX + 640;
  scrollX.setAuto(settings.scrollAuto[0] != 0, settings.autoSpeed[0], n);
  scrollX.setLimits(settings.useLower[0] != 0, settings.lowerCell[0], settings.useUpper[0] != 0,
                    settings.upperCell[0]);

  scrollY = ScrollAxis{};
  scrollY.axis = 1;
  scrollY.screenSize = 480;
  scrollY.margin = 10;
  scrollY.span = height + 20;
  scrollY.stageStart = 320;
  scrollY.stageEnd = std::max(0, (height + 10) * 32);
  scrollY.outerLimit = settings.sizeDotsY + 640;
  scrollY.setAuto(settings.scrollAuto[1] != 0, settings.autoSpeed[1], n);
  scrollY.setLimits(settings.useLower[1] != 0, settings.lowerCell[1], settings.useUpper[1] != 0,
                    settings.upperCell[1]);
}

// Returns false when the map cannot be made; SetStage reports that as OutOfMemory.
bool Stage::buildBlockMap() {
  const int rows = settings.height + 20;
  // A stage too large for the map's index arithmetic is as impossible to set up as one the
  // memory cannot hold.
  if (settings.width < 0 || settings.height < 0 || scrollX.strideBits > 16 || rows > 65536) return false;
  if (!blocks.reset(rows, scrollX.strideBits)) return false;
  for (const auto& b : working.blocks) {
    // Record cells count from the stage's own corner, so 10 is added for the margin. A negative
    // index marks a block the map has no cell for, and it is left out.
    const int index = blocks.index(b.cellX + 10, b.cellY + 10);
    if (index < 0) continue;
    BlockCell cell = BlockCell::from(b);
    cell.counter = 0;
    blocks.place(index, cell);
  }
  return true;
}

// Fills in everything that comes from the record and the stage's settings, but no position:
// layOutBody has to follow. Also used for each copy of a repeated placement, so nothing here
// depends on the copy.
void Stage::initCharacter(Chara& c, const CharaDef& def, int kind) {
  c.profile = CharaProfile::from(def);
  const CharaProfile& p = c.profile;
  // Only a pointer is kept, so the record must stay where it is for as long as the character
  // lives.
  c.definition = &def;
  c.kind = kind;
  c.direction = p.direction != 0 ? 1 : 0;
  c.previousDirection = c.direction;
  c.group = p.group;
  // The hero reads device 0 and is not a block character, whatever the record says.
  c.inputDevice = kind == kKindHero ? 0 : p.inputDevice;
  // A value outside 0 to 3 is treated as not flying.
  c.flying = p.flying >= 0 && p.flying <= 3 ? p.flying : kFlyingOff;
  c.scrollSync = p.scrollSync;
  c.blockChara = kind == kKindHero ? 0 : (p.blockChara != 0 ? 1 : 0);
  c.scale = p.scale;
  c.hp = c.maxHp = p.maxHp;
  c.sp = c.maxSp = p.maxSp;
  c.id = p.id;
  c.mark = p.mark;
  c.sightRange = p.sightRange;
  c.bodyPower = p.bodyPower;
  c.bodyImpact = p.bodyImpact;
  c.defence = p.defence;
  c.impactResistance = p.impactResistance;
  c.stopEase = p.stopEase;
  c.scoreValue = p.score;
  c.z = p.z;
  c.layer = p.z;
  c.transparent = p.transparent;
  c.hidden = p.transparent;
  c.fixedDirection = p.fixedDirection;
  c.invincibleMode = p.invincible;
  // 0 limits activity by both axes, 1 by x alone, 2 by y alone. With another value neither axis is
  // tested, and activityPass then takes the character as in range everywhere.
  c.rangeX = p.activityRange == 0 || p.activityRange == 1 ? 1 : 0;
  c.rangeY = p.activityRange == 0 || p.activityRange == 2 ? 1 : 0;
  // The mask keeps the number inside groupActive_; -1 means no link, and activityPass then decides
  // the character without waiting for a group.
  c.activityGroup = p.groupLink ? (p.linkedGroup & 0xFFFF) : -1;
  c.appearanceConditions = def.conditions.empty() ? 0 : 1;
  c.appearanceLatch = p.conditionLatch ? 1 : 0;
  c.activationRule =
      p.activationRule == 1 || p.activationRule == 2 ? static_cast<uint8_t>(p.activationRule) : 0;
  c.lifetime = kEndless;

  // Body and boxes inside the 32-dot cell, from the stage's settings.
  const BoxSettings& s = kind == kKindHero ? settings.hero : settings.chara;
  // Index 1 picks the sizes for flying, 0 those for walking.
  const size_t f = c.flying != kFlyingOff ? 1 : 0;
  int bodyX = 0, bodyY = 0;
  if (c.blockChara) {
    c.baseWidth = c.baseHeight = 32;
  } else {
    // The body is centred across the cell and either stands on its floor or is centred in height
    // too. At 20 x 28, bodyX is 6 and bodyY is 4 when standing, 2 otherwise. The minimum of 1
    // keeps a zero or negative setting from giving an empty body.
    c.baseWidth = std::max(1, s.bodyWidth[f]);
    c.baseHeight = std::max(1, s.bodyHeight[f]);
    bodyX = (32 - c.baseWidth) / 2;
    bodyY = s.bodyStands[f] ? 32 - c.baseHeight : (32 - c.baseHeight) / 2;
  }
  // Gaps between body and cell in the order left, top, right, bottom. A standing 20 x 28 body has
  // 6, 4, 6, 0.
  c.baseSizeOffsets = {bodyX, bodyY, 32 - c.baseWidth - bodyX, 32 - c.baseHeight - bodyY};
  // A box given inside the cell, relative to the body.
  auto inCell = [&](int w, int h, bool stands) {
    // Hit boxes are stored relative to the body, so the body's own offset is taken off. A centred
    // 16 x 16 box lies at 8, 8 in the cell; with a body at 6, 4 it is stored as 2, 4.
    const int bx = (32 - w) / 2;
    const int by = stands ? 32 - h : (32 - h) / 2;
    return HitBox{bx - bodyX, by - bodyY, w, h, {}};
  };
  if (c.blockChara) {
    // A block character has an empty contact box, since its touch is handled by the
    // block-character tests, while shots meet its whole cell.
    c.baseContactBox = HitBox{};
    c.baseShotBox = HitBox{0, 0, 32, 32, {}};
  } else if (kind == kKindHero) {
    c.baseContactBox = inCell(s.contactWidth[f], s.contactHeight[f], s.contactStands[f] != 0);
    c.baseShotBox = inCell(s.shotWidth, s.shotHeight, false);
    c.baseItemBox = inCell(s.itemWidth, s.itemHeight, false);
  } else {
    // The record picks which size serves as the contact box: 1 the shot box, 2 the size used for
    // shots against characters, 3 the full cell, otherwise the normal contact size, which alone
    // depends on flying. The shot box is not affected.
    switch (p.hitRange) {
      case 1:
        c.baseContactBox = inCell(s.shotWidth, s.shotHeight, false);
        break;
      case 2:
        c.baseContactBox = inCell(s.shotToCharaWidth, s.shotToCharaHeight, false);
        break;
      case 3:
        c.baseContactBox = inCell(32, 32, false);
        break;
      default:
        c.baseContactBox = inCell(s.contactWidth[f], s.contactHeight[f], s.contactStands[f] != 0);
        break;
    }
    c.baseShotBox = inCell(s.shotWidth, s.shotHeight, false);
  }
  // The base values stay as the unscaled reference; the current size starts equal to them and may
  // differ once setScale has run.
  c.width = c.baseWidth;
  c.height = c.baseHeight;
  c.sizeOffsets = c.baseSizeOffsets;
  c.rebuildHitBoxes();
}

// Takes the cell's top-left corner in dots and puts the body at its place inside that cell.
void Stage::layOutBody(Chara& c, double cellLeft, double cellTop) {
  c.x = cellLeft + c.baseSizeOffsets[0];
  c.y = cellTop + c.baseSizeOffsets[1];
  c.updateBoxes();
  // A character made large keeps its feet where they would be at scale 1.
  if (c.scale != 1) c.setScale(c.scale, 1, true);
}

bool Stage::insideWorld(const Box& b) const {
  return 0 <= b.left && b.right < worldWidth() && 0 <= b.top && b.bottom < worldHeight();
}

// Being outside the world refuses even a character that passes through blocks. The test also comes
// first so that the cells looked up below lie within the world.
bool Stage::placeIsFree(Chara& c) {
  if (!insideWorld(c.body)) return false;
  if (c.flying == kFlyingPassBlocks) return true;
  // Every cell the body covers (the body spans at most a few hundred cells).
  const int left = cellOfDot(c.body.left), right = cellOfDot(c.body.right);
  const int top = cellOfDot(c.body.top), bottom = cellOfDot(c.body.bottom);
  for (int cy = top; cy <= bottom; ++cy)
    for (int cx = left; cx <= right; ++cx)
      if (solidity(blocks.index(cx, cy), c) != 0) return false;
  return true;
}

// Needs a valid hero placement, which SetStage checks. A warp arrival replaces the cell and the
// direction of the record; everything else still comes from the record.
bool Stage::createHero(const StageStart& start) {
  const int placement = records::FindHeroPlacement(working);
  CharaDef& def = working.charas[static_cast<size_t>(placement)];
  auto owned = std::make_unique<Chara>();
  Chara& h = *owned;
  initCharacter(h, def, kKindHero);
  h.placement = placement;
  if (start.warpArrival) h.direction = start.warpArrival->direction != 0 ? 1 : 0;
  h.serial = serialCounter++;
  int cx = def.cellX + 10, cy = def.cellY + 10;
  if (start.warpArrival) {
    cx = start.warpArrival->cellX + 10;
    cy = start.warpArrival->cellY + 10;
  }
  layOutBody(h, cx * 32.0, cy * 32.0);
  // Read after the warp direction is set, because the sign depends on it: with mirrorOffset and
  // direction 1, an offset of 8, 2 moves the hero by -8, -2.
  const int sign = h.direction == 1 && h.profile.mirrorOffset ? -1 : 1;
  h.x += sign * h.profile.offsetX;
  h.y += sign * h.profile.offsetY;
  h.updateBoxes();
  h.inputDevice = 0;
  if (start.carriedStatuses && settings.takeOverHero) {
    h.carriedStatuses[0] = (*start.carriedStatuses)[0];
    h.carriedStatuses[1] = (*start.carriedStatuses)[1];
  }
  h.animation = h.flying != kFlyingOff ? 2 : 0;
  // Taken once the position is final, so that the first sub-step does not see the placement offset
  // as movement.
  h.storePrevious();
  heroes.push_back(std::move(owned));
  if (bySerial_.size() <= static_cast<size_t>(h.serial))
    bySerial_.resize(static_cast<size_t>(h.serial) + 1, nullptr);
  bySerial_[static_cast<size_t>(h.serial)] = &h;
  // Called last, when findBySerial already finds the hero and the position is settled.
  script_->setUpCharacter(*this, h);
  return true;
}

// Cells are world cells, margin included. Returns null when the body would not lie inside the
// world. The list owns the character through a pointer, so the returned address stays valid while
// the list grows, until compact destroys a removed character.
Chara* Stage::createCharacter(const CharaDef& def, int worldCellX, int worldCellY, int copy) {
  CharaPtr owned = charaPool_.make();
  Chara& c = *owned;
  initCharacter(c, def, kKindOther);
  layOutBody(c, worldCellX * 32.0, worldCellY * 32.0);
  const CharaProfile& p = c.profile;
  const int offsetSign = c.direction == 1 && p.mirrorOffset ? -1 : 1;
  const int stepSign = c.direction == 1 && p.mirrorStep ? -1 : 1;
  // Copies are spaced by the step and shifted together by the offset. For copy 3, step 32 and
  // offset 5 the shift is 101; with direction 1 and mirrorStep alone it is -96 + 5 = -91.
  c.x += static_cast<double>(copy) * p.stepX * stepSign + p.offsetX * offsetSign;
  c.y += static_cast<double>(copy) * p.stepY * stepSign + p.offsetY * offsetSign;
  c.updateBoxes();
  // Tested before a serial is taken, so a refused character uses up no number and leaves no entry
  // behind.
  if (!insideWorld(c.body)) return nullptr;
  c.serial = serialCounter++;
  c.cloneValue = copy;
  c.animation = c.flying != kFlyingOff ? 2 : 0;
  c.storePrevious();
  Chara* raw = owned.get();
  charas.push_back(std::move(owned));
  // Raised at once so that the next sub-step checks conditions in its own pass, even if the count
  // had fallen to 0.
  appearanceChecks_ += raw->appearanceConditions;
  if (bySerial_.size() <= static_cast<size_t>(raw->serial))
    bySerial_.resize(static_cast<size_t>(raw->serial) + 1, nullptr);
  bySerial_[static_cast<size_t>(raw->serial)] = raw;
  script_->setUpCharacter(*this, *raw);
  return raw;
}

// Places characters before items, since an item linked to a character is carried by it and does
// not lie on the map.
void Stage::placeCharacters() {
  std::vector<uint8_t> claimed(working.items.size(), 0);
  const int heroPlacement = hero().placement;
  for (size_t i = 0; i < working.charas.size(); ++i) {
    if (static_cast<int>(i) == heroPlacement) continue;
    const CharaDef& def = working.charas[i];
    if (def.get(CharaDef::kControl) == 0) continue;  // another player's placement: no player 2
    // The number of extra copies: 2 makes three characters, copies 0 to 2.
    const int repeat = std::clamp(static_cast<int>(def.get(6)), 0, 255);
    const bool carries = def.itemLink >= 0 && static_cast<size_t>(def.itemLink) < working.items.size();
    for (int copy = 0; copy <= repeat; ++copy) {
      Chara* c = createCharacter(def, def.cellX + 10, def.cellY + 10, copy);
      if (!c) continue;
      c->placement = static_cast<int>(i);
      if (carries) {
        c->carriedItem = def.itemLink;
        // Each copy carries the same item record but gets its own serial, so the copies' items can
        // be told apart.
        c->carriedItemSerial = carriedItemCounter++;
        // Claimed only once a carrier really exists. If every copy fell outside the world, the
        // item is placed on the map below.
        claimed[static_cast<size_t>(def.itemLink)] = 1;
      }
    }
  }
  for (size_t i = 0; i < working.items.size(); ++i) {
    if (claimed[i]) continue;
    const ItemDef& def = working.items[i];
    createItem(def, def.cellX + 10, def.cellY + 10, static_cast<int>(i));
  }
}

Item* Stage::createItem(const ItemDef& def, int worldCellX, int worldCellY, int placement) {
  auto item = std::make_unique<Item>();
  Item& it = *item;
  it.definition = &def;
  it.placement = placement;
  it.width = std::max(0, settings.chara.itemWidth);
  it.height = std::max(0, settings.chara.itemHeight);
  it.scale = 1;
  // Centres the item in its cell and adds half a dot across: in cell 12, a width of 20 gives 384 +
  // 6 + 0.5 = 390.5.
  it.x = worldCellX * 32.0 + (32 - it.width) / 2 + 0.5;
  it.y = worldCellY * 32.0 + (32 - it.height) / 2;
  // The entry's placement offset in dots.
  it.x += static_cast<double>(def.get(ItemDef::kSetting5));
  it.y += static_cast<double>(def.get(ItemDef::kSetting6));
  it.updateBox();
  // As in createCharacter, an item outside the world gets no serial and is not counted; the caller
  // receives null.
  if (!insideWorld(it.body)) return nullptr;
  it.pickupMode = static_cast<int>(def.get(ItemDef::kPickupMode));
  it.pickupPicture = static_cast<int>(def.get(ItemDef::kPickupPicture));
  it.sound = static_cast<int>(def.get(ItemDef::kSound));
  it.pattern = static_cast<int>(def.get(ItemDef::kPattern));
  it.graphicSource = static_cast<int>(def.get(ItemDef::kGraphicSource));
  it.bitmap = static_cast<int>(def.get(ItemDef::kBitmap));
  it.hidden = static_cast<int>(def.get(ItemDef::kHidden));
  it.markShown = static_cast<int>(def.get(ItemDef::kMarkShown));
  it.mark = static_cast<int>(def.get(ItemDef::kMark));
  it.conditionMode = static_cast<int>(def.get(ItemDef::kConditionMode));
  it.conditionLatch = static_cast<int>(def.get(ItemDef::kConditionLatch));
  it.serial = itemSerialCounter++;
  Item* raw = item.get();
  items.push_back(std::move(item));
  appearanceChecks_ += !def.conditions.empty();
  return raw;
}

// Marks shotContactRate of the sub-steps, spread evenly. With 10 sub-steps and a rate of 4 the
// indices are 0, 2, 5 and 7. A rate of 0 or less marks all of them.
void Stage::setUpSubStepTable() {
  const int n = settings.subSteps;
  const int k = settings.shotContactRate;
  subStepTable.assign(static_cast<size_t>(n), 0);
  if (k <= 0) {
    std::fill(subStepTable.begin(), subStepTable.end(), 1);
    return;
  }
  int set = 0;
  for (int j = 0;; ++j) {
    // Multiplied in long long before dividing, so that the product cannot overflow and the
    // rounding does not add up from one mark to the next.
    const long long index = static_cast<long long>(j) * n / k;
    if (index >= n) break;
    if (!subStepTable[static_cast<size_t>(index)]) ++set;
    subStepTable[static_cast<size_t>(index)] = 1;
  }
  if (set < k) subStepTable.back() = 1;
}

void Stage::raiseStageStart() {
  // Trigger 21 goes to the hero and every character once the first activity pass has
  // decided which of them exist.
  activityPass();
  fire(hero(), kTriggerStageStart);
  // Goes by index because a flow started here may add characters to the list; removals only mark,
  // so no index shifts meanwhile.
  for (size_t i = 0; i < charas.size(); ++i) {
    Chara& c = *charas[i];
    if (c.removed) continue;
    fire(c, kTriggerStageStart);
    if (c.deleteRequest || c.hp <= 0) {
      // A character deleted by request goes without its death flow, score or carried item; one out
      // of HP gets them through kill before it is removed.
      if (!c.deleteRequest) kill(c);
      removeCharacter(c);
    }
  }
  compact();
}

// Takes over the shot and numbers it from the counter characters use too. Shots are not entered in
// bySerial_, so findBySerial does not return them. A group outside 0 to 7 is in no group list.
Shot* Stage::addShot(ShotPtr shot) {
  Shot* raw = shot.get();
  raw->base.serial = serialCounter++;
  shots.push_back(std::move(shot));
  if (raw->base.group >= 0 && raw->base.group < 8)
    shotGroups[static_cast<size_t>(raw->base.group)].push_back(raw);
  return raw;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Chara* Stage::findBySerial(int serial) {
  // Gives null for -1, for a serial not yet entered and for a removed character, so callers must
  // check the result.
  if (serial < 0 || static_cast<size_t>(serial) >= bySerial_.size()) return nullptr;
  return bySerial_[static_cast<size_t>(serial)];
}

namespace {

// Finds an entry of either palette, selected by the source. Entry 0 counts as none, so a list of
// size 5 offers 1 to 4. A missing common palette or an unknown source also gives null.
template <class Def>
const Def* paletteEntry(const records::Palette* common, const records::Palette& own,
                        std::vector<Def> records::Palette::*list, int source, int entry) {
  const std::vector<Def>* entries = nullptr;
  if (source == records::kLinkCommon && common)
    entries = &(common->*list);
  else if (source == records::kLinkStage)
    entries = &(own.*list);
  if (!entries || entry <= 0 || static_cast<size_t>(entry) >= entries->size()) return nullptr;
  return &(*entries)[static_cast<size_t>(entry)];
}

}  // namespace

const ItemDef* Stage::itemDefinition(int source, int entry) const {
  return paletteEntry(commonPalette, working.palette, &records::Palette::items, source, entry);
}

const CharaDef* Stage::charaDefinition(int source, int entry) const {
  return paletteEntry(commonPalette, working.palette, &records::Palette::charas, source, entry);
}

const records::BlockDef* Stage::blockDefinition(int source, int entry) const {
  return paletteEntry(commonPalette, working.palette, &records::Palette::blocks, source, entry);
}

// Looks one dot below the feet at the left edge, the middle and the right edge; a single carrying
// cell is enough. Blocks that let the character's group pass do not carry it.
bool Stage::standing(const Chara& c) const {
  if (c.riding) return true;
  for (double x : {c.x, c.x + c.width / 2, c.right}) {
    const BlockCell& cell = blocks.cell(cellIndexAt(x, c.bottom + 1));
    if (cell.kind == kBlockPassable || !cell.definition || cell.passGroup == c.group) continue;
    // This const test runs no script: a block with conditions counts only if it is already marked
    // as appeared.
    if (cell.hasConditions && !cell.appeared) continue;
    return true;
  }
  return false;
}

// Asks the script whether the block is there and returns its kind, or 0 when it is not. With a
// latch, the first appearance is stored in the map and the script is not asked again for that
// cell.
int Stage::conditionalSolidity(int index) {
  const BlockCell& cell = blocks.cell(index);
  if (!(cell.conditionLatch && cell.appeared)) {
    if (!script_->blockAppears(*this, cell)) return 0;
    if (cell.conditionLatch) blocks.setAppeared(index);
  }
  return cell.kind;
}

namespace {

// Tiles of the quick block-character test: 256 dots square, larger on worlds so big that
// there would be more than this many.
constexpr int kTileShift = 8;
constexpr long long kMaxTiles = 1 << 14;

// The tile along one axis: positions before the world go to the first, past it to the last.
int tileOf(double v, int shift, int tiles) {
  // Written as a negated comparison so that a value that is not a number goes to the first tile as
  // well.
  if (!(v >= 0)) return 0;
  // Compared as a double before the conversion, so a huge position never reaches the cast. With 4
  // tiles of 256 dots, 1000 gives tile 3 and so does 1500.
  return v < static_cast<double>(static_cast<long long>(tiles) << shift) ? static_cast<int>(v) >> shift
                                                                         : tiles - 1;
}

// Sets or clears bits first .. first + count - 1.
void setBits(std::vector<uint64_t>& bits, int first, int count, bool on) {
  for (int end = first + count; first < end;) {
    const int offset = first & 63, n = std::min(64 - offset, end - first);
    // A full word is handled apart because shifting a 64-bit value by 64 is undefined. For first
    // 60 and count 10, the first round covers 4 bits and the next one 6 in the following word.
    const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << offset;
    uint64_t& word = bits[static_cast<size_t>(first >> 6)];
    word = on ? word | mask : word & ~mask;
    first += n;
  }
}

}  // namespace

// Tiles are clamped, so even a body outside the world gets a tile. Cells are only cut to the map,
// so their range can come out empty, with left greater than right.
Stage::BlockSpan Stage::blockSpanOf(const Box& body) const {
  const int shift = blockTileShift_;
  BlockSpan span;
  span.tileLeft = tileOf(body.left, shift, blockTileColumns_);
  span.tileRight = tileOf(body.right, shift, blockTileColumns_);
  span.tileTop = tileOf(body.top, shift, blockTileRows_);
  span.tileBottom = tileOf(body.bottom, shift, blockTileRows_);
  // The map cells a body within reach of this one can lie in: its body widened by the near
  // test's reach and a dot more, so that no rounding of the test's box escapes it.
  span.cellLeft = std::max(0, cellOfDot(body.left - 5));
  span.cellRight = std::min(blocks.stride() - 1, cellOfDot(body.right + 5));
  span.cellTop = std::max(0, cellOfDot(body.top - 10));
  span.cellBottom = std::min(blocks.rows() - 1, cellOfDot(body.bottom + 5));
  return span;
}

// Brings the tile lists and near marks up to date with blockCharas_. Tiles hold indices into
// blockCharas_ and blockBodies_, so those lists must keep their order until the next refresh.
void Stage::refreshBlockTiles() {
  int shift = kTileShift;
  auto count = [&](int size) { return std::max(1, (size >> shift) + 1); };
  // Doubles the tile size until the count fits. A world of 40000 x 40000 dots would need 157 * 157
  // = 24649 tiles of 256, so it uses 79 * 79 = 6241 of 512.
  while (shift < 30 && static_cast<long long>(count(worldWidth())) * count(worldHeight()) > kMaxTiles)
    ++shift;
  const size_t words = blockCharas_.empty() ? blockNearBits_.size() : (blocks.size() + 63) / 64;
  // Block characters move little from one sub-step to the next: while each one's body lies in
  // the same tiles and marks the same map cells, only the snapshot of the bodies changes.
  bool same = shift == blockTileShift_ && count(worldWidth()) == blockTileColumns_ &&
              count(worldHeight()) == blockTileRows_ && words == blockNearBits_.size() &&
              blockSpans_.size() == blockCharas_.size();
  blockTileShift_ = shift;
  blockTileColumns_ = count(worldWidth());
  blockTileRows_ = count(worldHeight());
  blockBodies_.resize(blockCharas_.size());
  blockSpans_.resize(blockCharas_.size());
  for (size_t i = 0; i < blockCharas_.size(); ++i) {
    const Box& body = blockCharas_[i]->body;
    blockBodies_[i] = body;
    const BlockSpan span = blockSpanOf(body);
    if (same && span == blockSpans_[i]) continue;
    // From the first difference on, each later span is stored; the earlier ones were equal, so all
    // are current for the rebuild.
    same = false;
    blockSpans_[i] = span;
  }
  if (!same) {
    // Clears just the tiles and bit runs recorded last time, so the cost follows the number of
    // block characters and not the map's size. This comes before the resizing, since the records
    // refer to the old layout.
    for (int t : blockTilesUsed_) blockTiles_[static_cast<size_t>(t)].clear();
    blockTilesUsed_.clear();
    blockTiles_.resize(static_cast<size_t>(blockTileColumns_) * static_cast<size_t>(blockTileRows_));
    for (auto [first, count] : blockCellsMarked_) setBits(blockNearBits_, first, count, false);
    for (auto [first, count] : blockWindowsMarked_) setBits(blockNearWindows_, first, count, false);
    blockCellsMarked_.clear();
    blockWindowsMarked_.clear();
    blockNearBits_.resize(words, 0);
    blockNearWindows_.resize(words, 0);
    for (size_t i = 0; i < blockSpans_.size(); ++i) {
      const BlockSpan& span = blockSpans_[i];
      for (int ty = span.tileTop; ty <= span.tileBottom; ++ty)
        for (int tx = span.tileLeft; tx <= span.tileRight; ++tx) {
          const int t = ty * blockTileColumns_ + tx;
          auto& tile = blockTiles_[static_cast<size_t>(t)];
          if (tile.empty()) blockTilesUsed_.push_back(t);
          // Indices are added in rising order, so each tile's list is sorted already.
          tile.push_back(static_cast<int>(i));
        }
      if (span.cellLeft > span.cellRight) continue;
      for (int cy = span.cellTop; cy <= span.cellBottom; ++cy) {
        const int first = span.cellLeft + (cy << blocks.strideBits());
        setBits(blockNearBits_, first, span.cellRight - span.cellLeft + 1, true);
        blockCellsMarked_.push_back({first, span.cellRight - span.cellLeft + 1});
      }
      // The same cells as seen from the top-left cell of a window of 3 x 3 cells holding them.
      const int windowLeft = std::max(0, span.cellLeft - 2);
      // Cells 10 to 12 mark window corners 8 to 12, because a window whose corner is 8 still
      // reaches cell 10. One bit then answers for nine cells.
      for (int cy = std::max(0, span.cellTop - 2); cy <= span.cellBottom; ++cy) {
        const int first = windowLeft + (cy << blocks.strideBits());
        setBits(blockNearWindows_, first, span.cellRight - windowLeft + 1, true);
        blockWindowsMarked_.push_back({first, span.cellRight - windowLeft + 1});
      }
    }
  }
  blockBoxesValid_ = true;
}

// Tells whether the box touches a block character, edges included. Refreshes first when the bodies
// may have changed, and works on the snapshot taken then.
bool Stage::blockCharaNear(const Box& box) {
  if (!blockBoxesValid_) refreshBlockTiles();
  if (blockTilesUsed_.empty()) return false;
  // Boxes that touch share a point, and that point's tile holds both.
  const int shift = blockTileShift_;
  for (int ty = tileOf(box.top, shift, blockTileRows_); ty <= tileOf(box.bottom, shift, blockTileRows_); ++ty)
    for (int tx = tileOf(box.left, shift, blockTileColumns_);
         tx <= tileOf(box.right, shift, blockTileColumns_); ++tx)
      for (int i : blockTiles_[static_cast<size_t>(ty * blockTileColumns_ + tx)])
        if (box.touches(blockBodies_[static_cast<size_t>(i)])) return true;
  return false;
}

// Returns indices into the block characters, rising and without repeats. It does not refresh, so
// the tiles must be valid. The result is either a tile's own list or the shared blockCandidates_,
// so it must be used before the next call or refresh.
const std::vector<int>& Stage::blockCandidates(const Box& box) {
  const int shift = blockTileShift_;
  const int left = tileOf(box.left, shift, blockTileColumns_),
            right = tileOf(box.right, shift, blockTileColumns_);
  const int top = tileOf(box.top, shift, blockTileRows_), bottom = tileOf(box.bottom, shift, blockTileRows_);
  if (left == right && top == bottom) return blockTiles_[static_cast<size_t>(top * blockTileColumns_ + left)];
  // Several tiles: a body in more than one of them is looked at once, in its place.
  blockCandidates_.clear();
  for (int ty = top; ty <= bottom; ++ty)
    for (int tx = left; tx <= right; ++tx) {
      const auto& tile = blockTiles_[static_cast<size_t>(ty * blockTileColumns_ + tx)];
      blockCandidates_.insert(blockCandidates_.end(), tile.begin(), tile.end());
    }
  std::sort(blockCandidates_.begin(), blockCandidates_.end());
  blockCandidates_.erase(std::unique(blockCandidates_.begin(), blockCandidates_.end()),
                         blockCandidates_.end());
  return blockCandidates_;
}

// A quick first test on the near marks: true means a block character may be near, not that it
// touches. The cells are not range-checked, so they must lie in the map, and the marks must be
// current. It covers bodies up to three cells each way.
bool Stage::blockCharaMaybeNearCells(const Chara& c) const {
  const int bits = blocks.strideBits();
  const int upper = c.cellTop << bits, lower = c.cellBottom << bits;
  const uint64_t* marks = blockNearBits_.data();
  auto near = [marks](int cell) { return marks[cell >> 6] >> (cell & 63) & 1; };
  // The corners, and the middle row and column of a body three cells across.
  if (near(c.cellLeft + upper) | near(c.cellRight + upper) | near(c.cellLeft + lower) |
      near(c.cellRight + lower))
    return true;
  if (c.cellRight - c.cellLeft == 2)
    for (int cy = c.cellTop; cy <= c.cellBottom; ++cy)
      if (near(c.cellLeft + 1 + (cy << bits))) return true;
  if (c.cellBottom - c.cellTop == 2)
    for (int cx = c.cellLeft; cx <= c.cellRight; ++cx)
      if (near(cx + ((c.cellTop + 1) << bits))) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Activity

namespace {

bool overlapsX(const Box& b, double view) {
  return b.right >= view && b.left < view + 640;
}
bool overlapsY(const Box& b, double view) {
  return b.bottom >= view && b.top < view + 480;
}

}  // namespace

void Stage::activityPass() {
  activityPass(nullptr, false);
}

// Needs inRange to be decided for this pass. The screen position is updated only while the
// character is active.
void Stage::activate(Chara& c, bool groupActive) {
  bool on = c.inRange || groupActive;
  if (c.activationRule == 2) on = !on;  // "成立 while range and group are false"
  // A walking character in a jump, or falling after having been active, stays active out of range,
  // so it does not stop in mid-air.
  c.active = on || (c.flying == kFlyingOff && (c.jumping || (c.wasActive && c.falling)));
  if (c.active) {
    c.wasActive = 1;
    // Rule 1 drops the range once the character has been active: later passes find it in range
    // everywhere, so it remains active.
    if (c.activationRule == 1) c.rangeX = c.rangeY = 0;
    c.screenX = scrollX.toScreen(c.x, c.sizeOffsets[0]);
    c.screenY = scrollY.toScreen(c.y, c.sizeOffsets[1]);
  }
}

// Decides for each object whether it exists, is on screen and is active. withTimers also runs
// lifetimes and timers in the same walk; it is allowed only when no condition is left to check,
// which the asserts hold.
void Stage::activityPass(std::vector<Chara*>* blockCharas, bool withTimers) {
  const double vx = scrollX.position, vy = scrollY.position;
  if (hasHero()) {
    Chara& h = hero();
    h.exists = h.onScreen = h.active = 1;
  }
  // Resets only the groups that were set by the last pass instead of all 65536 entries.
  for (int g : groupActiveSet_) groupActive_[static_cast<size_t>(g)] = 0;
  groupActiveSet_.clear();

  // One walk: a character that links no group is decided as soon as it is seen (what that
  // writes, no appearance condition reads); the others once every group's activity is known.
  auto decide = [&](Chara& c) {
    // Collected before existence is decided, so users of the list must test exists and active
    // themselves, as runSubSteps does.
    if (blockCharas && c.blockChara) blockCharas->push_back(&c);
    if (!c.appearanceConditions || (c.appearanceLatch && c.appeared)) {
      c.exists = 1;
    } else {
      assert(!withTimers);
      c.exists = script_->charaAppears(*this, c) ? 1 : 0;
      if (c.exists && c.appearanceLatch) c.appeared = 1;
    }
    if (!c.exists) {
      c.onScreen = c.inRange = c.active = 0;
      return;
    }
    const bool inX = overlapsX(c.body, vx), inY = overlapsY(c.body, vy);
    c.onScreen = inX && inY;
    c.inRange = (!c.rangeX || inX) && (!c.rangeY || inY);
    if (c.activityGroup < 0) {
      activate(c, false);
      return;
    }
    // One member in range switches on the whole linked group. The flag is tested first so that a
    // group enters the reset list once.
    if (c.inRange) {
      const int g = c.activityGroup;
      if (!groupActive_[static_cast<size_t>(g)]) {
        groupActive_[static_cast<size_t>(g)] = 1;
        groupActiveSet_.push_back(g);
      }
    }
    activityDeferred_.push_back(&c);
  };
  activityDeferred_.clear();
  int pending = 0;
  const bool counting = withTimers && hasHero() && !hero().dead;
  for (auto& owned : charas) {
    Chara& c = *owned;
    if (c.removed) continue;
    decide(c);
    // Counts the characters whose conditions must still be asked. When the last one is latched,
    // and no item is pending, the total is 0 and runSubSteps can use the single walk.
    pending += c.appearanceConditions && !(c.appearanceLatch && c.appeared);
    if (withTimers) {
      // A lifetime of 3 passes three counts as 2, 1, 0 and ends at the fourth. A value already
      // below 0 ends at once, and kEndless is tested first so that it is not counted down.
      if (counting && !c.dead && c.lifetime != kEndless && (c.lifetime < 0 || --c.lifetime < 0))
        removeCharacter(c);
      else
        timers(c);
    }
  }
  // May meet a character whose lifetime has just ended; that is harmless to the pointer because
  // removal only marks it.
  for (Chara* c : activityDeferred_) activate(*c, groupActive_[static_cast<size_t>(c->activityGroup)] != 0);
  for (auto& owned : items) {
    Item& it = *owned;
    if (it.removed) continue;
    const bool hasConditions = it.definition && !it.definition->conditions.empty();
    if (!hasConditions || (it.conditionLatch && it.appeared)) {
      it.exists = 1;
    } else {
      assert(!withTimers);
      it.exists = script_->itemAppears(*this, it) ? 1 : 0;
      if (it.exists && it.conditionLatch) it.appeared = 1;
      pending += !(it.conditionLatch && it.appeared);
    }
    it.onScreen = it.exists && overlapsX(it.body, vx) && overlapsY(it.body, vy);
  }
  // Replaces the running count, which createCharacter and createItem only raise, with the exact
  // one.
  appearanceChecks_ = pending;
  for (auto& s : shots) {
    s->base.exists = 1;
    s->base.onScreen = overlapsX(s->base.body, vx) && overlapsY(s->base.body, vy);
  }
}

// ---------------------------------------------------------------------------------------------
// Removal and death

void Stage::removeCharacter(Chara& c) {
  // Marks the character and cuts the links others have to it by serial; calling it twice does
  // nothing more. The object stays in its list until compact, so loops and references in use
  // remain valid. Its children live on without a parent.
  if (c.removed) return;
  const int serial = c.serial;
  auto unlink = [&](Chara& o) {
    for (int& t : o.targets)
      if (t == serial) t = -1;
    if (o.parent == serial) o.parent = -1;
    std::erase(o.children, serial);
  };
  for (auto& h : heroes) unlink(*h);
  for (auto& o : charas)
    if (o.get() != &c) unlink(*o);
  c.parent = -1;
  c.children.clear();
  c.removed = 1;
  if (static_cast<size_t>(serial) < bySerial_.size() && bySerial_[static_cast<size_t>(serial)] == &c)
    bySerial_[static_cast<size_t>(serial)] = nullptr;
  needsCompact_ = true;
}

// Destroys what was marked. The plain lists go first because they read the mark through pointers
// that the owning lists below are about to invalidate. Must not run while a loop over these lists
// is under way.
void Stage::compact() {
  if (!needsCompact_) return;
  needsCompact_ = false;
  for (auto& list : groups) eraseRemoved(list);
  for (auto& list : shotGroups) eraseRemoved(list);
  // Erasing shifts the positions the tiles refer to, so the tiles must be rebuilt before their
  // next use.
  if (std::erase_if(blockCharas_, [](const Chara* c) { return c->removed != 0; })) blockBoxesValid_ = false;
  eraseRemoved(charas);
  eraseRemoved(items);
  eraseRemoved(shots);
}

// Runs the death flow, adds the score and hands over the carried item. True means the stage ends,
// and then the character is not marked dead. Otherwise it is marked and nobody targets it any
// more, but parent and child links stay until removeCharacter.
bool Stage::kill(Chara& c) {
  fire(c, kTriggerDeath);
  runSubStep(c, true);
  score = clampScore(static_cast<long long>(score) + c.scoreValue);
  if (c.carriedItem >= 0 && static_cast<size_t>(c.carriedItem) < working.items.size()) {
    const int r = hits_->obtainItem(*this, working.items[static_cast<size_t>(c.carriedItem)]);
    // Cleared right after the hand-over so that the same item cannot be given again.
    c.carriedItem = -1;
    if (r == 1 || stageEndRequest == 1) return true;
  } else if (stageEndRequest == 1) {
    return true;
  }
  const int serial = c.serial;
  for (auto& h : heroes)
    for (int& t : h->targets)
      if (t == serial) t = -1;
  for (auto& o : charas)
    for (int& t : o->targets)
      if (t == serial) t = -1;
  c.dead = 1;
  return false;
}

bool Stage::killHero() {
  if (!hasHero()) return false;
  Chara& h = hero();
  if (h.dead) return false;
  return kill(h);
}

void Stage::stageEnd() {
  ended_ = true;
}

// heroDied_ is set even when the death ends the stage; finished in runSubSteps looks at ended_
// first, so the stage end is what gets reported.
void Stage::heroDeath(const char* text) {
  if (text) log(text);
  playSound(8);
  if (killHero()) stageEnd();
  heroDied_ = true;
}

// Common way out for a character that dies. With showCharaDeaths it stays in the list marked dead;
// otherwise it is removed without that phase. A second call for a dead character does nothing.
void Stage::characterDeath(Chara& c) {
  if (c.isHero()) {
    heroDeath(nullptr);
    return;
  }
  if (c.dead) return;
  if (kill(c)) {
    stageEnd();
    return;
  }
  if (system.showCharaDeaths)
    playSound(9);
  else
    removeCharacter(c);
}

// ---------------------------------------------------------------------------------------------
// The frame

bool Stage::input(InputDevice& in) {
  // Playback replaces the device's state by the recorded one, and false means the recording has
  // run out. The input-off flags are not applied here because recordInput stores the state after
  // they were applied.
  if (replayPlayback) {
    in.direction = 0;
    in.buttons = 0;
    if (!events_->replayInput(in.direction, in.buttons)) return false;
    derivePad(in);
  } else {
    const Chara* h = hasHero() ? &hero() : nullptr;
    if (h && h->directionInputOff) in.direction = 0;
    if (h && h->buttonInputOff) in.buttons = 0;
    // While the latch is set, held buttons count as released; it opens in the first frame in which
    // none is down.
    if (in.buttons == 0)
      keyReleaseLatch = 0;
    else if (keyReleaseLatch)
      in.buttons = 0;
  }
  inputDirection = in.direction;
  updateHistory(in);
  updateEdges(in);
  if (!replayPlayback && recordReplay) events_->recordInput(in.direction, in.buttons);
  return true;
}

// Takes off one second every 60 frames and kills the hero at 0. The result changes only in that
// case.
void Stage::countTime(FrameResult& result) {
  if (noTimeLimit || frameCount % 60 != 0) return;
  --timeLeft;
  if (timeLeft > 999) timeLeft = 999;
  if (timeLeft <= 0) {
    timeLeft = 0;
    if (hasHero() && !hero().dead) {
      playSound(8);
      if (killHero()) stageEnd();
      heroDied_ = true;
      result = ended_ ? FrameResult::StageEnd : FrameResult::HeroDied;
    }
    return;
  }
  // Sounds once a second at or below the warning time, but not at 0, where the branch above has
  // already returned.
  if (timeLeft <= settings.timeWarning) playSound(13);
}

// Runs one frame, or the rest of an interrupted one. Time is counted before the sub-steps, so a
// hero who runs out of time does not move in that frame.
FrameResult Stage::frame(InputDevice& in) {
  if (!hasHero()) return FrameResult::Continue;
  if (resumeSubStep_ > 0) {
    // The rest of a frame a modal wait stopped: same input, no new frame count.
    ended_ = false;
    heroDied_ = false;
    inputDevice = &in;
    const int first = resumeSubStep_;
    // Cleared before the call, since a new wait in the remaining sub-steps may set it again.
    resumeSubStep_ = 0;
    FrameResult result = runSubSteps(first);
    compact();
    // Keeps reporting a hero who died in an earlier frame, for whom the flags were reset above.
    if (result == FrameResult::Continue && hero().dead) result = FrameResult::HeroDied;
    return result;
  }
  holdRequest = 0;
  ended_ = false;
  heroDied_ = false;
  ++frameCount;
  inputDevice = &in;
  if (!input(in)) return FrameResult::ReplayEnded;

  if (playHundredths < 599999) {
    ++playFrames;
    // Computed from the total of frames so that rounding does not build up: frames 1, 2, 3 give 1,
    // 3, 5 and frame 60 gives 100. Counting stops at 599999, which is 99 minutes 59.99 seconds.
    playHundredths =
        static_cast<int>(std::min<long long>(599999, static_cast<long long>(playFrames) * 100 / 60));
  }

  FrameResult timeResult = FrameResult::Continue;
  countTime(timeResult);
  if (timeResult != FrameResult::Continue) return timeResult;

  // The HP and SP bars a hit shows run for their frames, one a frame.
  auto countBars = [](Chara& c) {
    if (c.hpBar.frames > 0) --c.hpBar.frames;
    if (c.spBar.frames > 0) --c.spBar.frames;
  };
  Chara& h = hero();
  if (!h.dead) script_->resetFrameFlags(*this, h);
  h.frameCounters = {0, 0};
  countBars(h);
  for (size_t i = 0; i < charas.size(); ++i) {  // by index: a hook may add characters
    Chara& c = *charas[i];
    if (!c.dead && !c.removed) script_->resetFrameFlags(*this, c);
    c.frameCounters = {0, 0};
    countBars(c);
  }

  FrameResult result = runSubSteps(1);
  compact();
  if (result == FrameResult::Continue && hero().dead) result = FrameResult::HeroDied;
  return result;
}

// Counts down per sub-step, clears the contact flags before the moves set them anew and saves the
// present state as the previous one.
void Stage::timers(Chara& c) {
  if (c.hitInvincibility > 0) --c.hitInvincibility;
  if (!c.rehits.empty()) {
    for (auto& r : c.rehits)
      if (r.steps > 0) --r.steps;  // a value that wrapped counts as run out
    std::erase_if(c.rehits, [](const RehitDelay& r) { return r.steps <= 0; });
  }
  c.contactLeft = c.contactRight = c.contactUp = c.contactDown = 0;
  c.storePrevious();
}

// Runs sub-steps from first to the last. Block characters move first, then the hero, then the
// rest, so riders meet blocks at their new places. After the hero's death just activity, timers,
// scrolling, shots and removals go on.
FrameResult Stage::runSubSteps(int first) {
  Chara& h = hero();
  auto finished = [&]() -> std::optional<FrameResult> {
    if (ended_) return FrameResult::StageEnd;
    if (heroDied_) return FrameResult::HeroDied;
    return std::nullopt;
  };
  for (int s = first; s <= settings.subSteps; ++s) {
    subStep = s;
    ++subStepTotal;
    // The activity pass also collects this sub-step's block characters. Lifetimes run out,
    // then the timers count: one walk over the characters does both (a removal touches no
    // other character's timers). When no appearance condition is to be checked, no script
    // runs in the activity pass, nothing it decides reads what the timers write, and that walk
    // is the activity pass's own.
    blockCharas_.clear();
    blockBoxesValid_ = false;
    const bool together = appearanceChecks_ == 0;
    activityPass(&blockCharas_, together);
    // Lifetimes stand still while the hero is dead; the other timers run on.
    const bool counting = !h.dead;
    if (!together) {
      for (size_t i = 0; i < charas.size(); ++i) {
        Chara& c = *charas[i];
        if (c.removed) continue;
        if (counting && !c.dead && c.lifetime != kEndless && (c.lifetime < 0 || --c.lifetime < 0)) {
          removeCharacter(c);
          continue;
        }
        timers(c);
      }
    }
    if (counting) {
      for (auto& it : items) {
        if (it->removed || it->lifetime == kEndless) continue;
        if (it->lifetime < 0 || --it->lifetime < 0) {
          it->removed = 1;
          needsCompact_ = true;
        }
      }
    }
    timers(h);
    h.previousDirection = h.direction;
    h.previousFloorCell = h.floorCell;

    scrollX.step();
    scrollY.step();

    if (!h.dead) {
      // The block characters the activity pass collected, in list order: a character made
      // since then is not active yet, and none becomes a block character later.
      for (size_t i = 0; i < blockCharas_.size(); ++i) {
        Chara& c = *blockCharas_[i];
        if (c.removed || c.dead || !c.exists || !c.active) continue;
        characterStep(c, true);
        if (auto r = finished()) return *r;
      }
    }
    blockBoxesValid_ = false;  // the block characters have moved
    if (!h.dead) {
      heroStep();
      if (auto r = finished()) return *r;
    }
    if (!h.dead) {
      for (size_t i = 0; i < charas.size(); ++i) {
        Chara& c = *charas[i];
        if (c.removed || c.blockChara || c.dead || !c.exists || !c.active) continue;
        characterStep(c, false);
        if (auto r = finished()) return *r;
      }
    }

    shots_->step(*this, s);

    // Once a frame is enough here; the onScreen marks it reads were set by this sub-step's
    // activity pass.
    if (s == 1 && !h.dead) deleteByArea();

    if (!h.dead) {
      auto apply = [&](int r) {
        // The hooks answer 1 for a stage end and 2 for the hero's death; other values let the
        // sub-step go on.
        if (r == 1)
          stageEnd();
        else if (r == 2)
          heroDeath(nullptr);
      };
      apply(heroFloorItem(h));
      if (auto r = finished()) return *r;
      apply(hits_->groupContacts(*this));
      if (auto r = finished()) return *r;
      apply(hits_->heroItems(*this));
      if (auto r = finished()) return *r;
    }
    compact();
    if (holdRequest) {
      holdRequest = 0;
      // A wait stops the frame after this sub-step and the next call of frame resumes at the one
      // after. In the last sub-step nothing is left to resume.
      if (s < settings.subSteps) {
        resumeSubStep_ = s + 1;
        break;
      }
    }
  }
  return FrameResult::Continue;
}

void Stage::closeMessage(int serial) {
  std::erase_if(messages, [serial](const MessageWindow& m) { return m.serial == serial; });
}

void Stage::removePicture(int serial) {
  std::erase_if(pictures, [serial](const StagePicture& p) { return p.serial == serial; });
}

void Stage::subStepReset(Chara& c) {
  // Starts each sub-step with no speed of its own or with the scroll's. With autoScrollCarry only
  // a flying hero is carried; otherwise each character's scrollSync decides. A walking character
  // keeps vy, because its fall continues across sub-steps.
  if (system.autoScrollCarry) {
    if (c.isHero() && c.flying != kFlyingOff) {
      c.dx = scrollX.carrySpeed();
      c.vy = scrollY.carrySpeed();
    } else {
      c.dx = 0;
      if (!c.isHero() && c.flying != kFlyingOff) c.vy = 0;
    }
  } else if (c.scrollSync) {
    c.dx = scrollX.carrySpeed();
    if (c.flying != kFlyingOff) c.vy = scrollY.carrySpeed();
  } else {
    c.dx = 0;
    if (c.flying != kFlyingOff) c.vy = 0;
  }
  c.stopped = 0;
  c.animationMarked = 0;
  c.frictionOnX = c.frictionOnY = 1;
  if (c.invincibleTime > 0) --c.invincibleTime;
  c.jumpRan = 0;
}

// Runs the character's flows and returns true when it should die or be deleted; the caller acts on
// that. With deathOnly, as in kill, speeds and animation are left untouched.
bool Stage::runSubStep(Chara& c, bool deathOnly) {
  if (!deathOnly) subStepReset(c);
  script_->runFlows(*this, c, deathOnly);
  if (!deathOnly) {
    if (!c.animationMarked && c.inertiaX == 0 && c.inertiaY == 0)
      c.animation = c.flying != kFlyingOff ? 2 : 0;
    if (c.isHero()) {
      ++c.subStepCount;
      // A sub-step in which no jump ran ends the jump, so the count starts over and the next one
      // is allowed.
      if (!c.jumpRan) {
        c.jumpCount = 0;
        c.jumpAllowed = 1;
        c.jumpFinished = 0;
      }
    }
  }
  return c.hp <= 0 || c.deleteRequest;
}

// One sub-step of a character other than the hero. Results are gathered through all the moves and
// judged at the end, so death wins over plain removal when both occur.
void Stage::characterStep(Chara& c, bool blockPass) {
  fire(c, kTriggerAlways);
  if (runSubStep(c, false)) {
    if (!blockPass && c.deleteRequest)
      removeCharacter(c);
    else
      characterDeath(c);
    return;
  }
  if (c.removed) return;
  if (!blockPass && c.riding) ride(c);
  bool removeIt = moveX(c) == 4;
  bool lethal = blockCollideX(c) == 2;
  applyGravity(c);
  const int my = moveYOther(c);
  if (my == 7) lethal = true;
  if (my == 8) removeIt = true;
  if (blockCollideY(c) == 2) lethal = true;
  bool crushed = false;
  if (!blockPass) {
    crushed = blockCharaContact(c) == 2;
    // Over four empty plain cells both re-checks find nothing (their samples lie in the body's
    // corner cells when the last samples' cells are the edges' ones).
    if (!(c.scale == 1 && c.cellSampleRight == c.cellRight && c.cellSampleBottom == c.cellBottom &&
          emptyCells(c.cellLeft, c.cellRight, c.cellTop, c.cellBottom))) {
      recheckX(c);
      recheckY(c);
    }
  }
  if (lethal || crushed || (!blockPass && pinned(c)))
    characterDeath(c);
  else if (removeIt)
    removeCharacter(c);
  else
    decayImpulses(c);
}

// The hero's sub-step. Each death returns at once, so later steps do not run for a dead hero, and
// the logged text tells which test caused it.
void Stage::heroStep() {
  Chara& h = hero();
  fire(h, kTriggerAlways);
  runSubStep(h, false);
  if (h.hp <= 0) return heroDeath(nullptr);
  if (stageEndRequest == 1) return stageEnd();
  if (stageEndRequest == 2) return heroDeath(nullptr);
  // A flow changed HP elsewhere, so all characters are checked now instead of each at its own
  // step; this also reaches inactive ones, which get no step.
  if (hpChangePending) {
    hpChangePending = 0;
    if (h.hp <= 0) return heroDeath(nullptr);
    for (size_t i = 0; i < charas.size(); ++i) {
      Chara& c = *charas[i];
      if (c.removed) continue;
      if (c.deleteRequest)
        removeCharacter(c);
      else if (c.hp <= 0 && !c.dead)
        characterDeath(c);
      if (ended_) return;
    }
  }
  floorEffects(h);
  if (h.riding) ride(h);

  const bool edgeX = scrollX.autoScroll || h.flying != kFlyingOff;
  const bool edgeY = scrollY.autoScroll || h.flying != kFlyingOff;
  moveX(h);
  if (edgeX) screenEdgeX(h);
  if (blockCollideX(h) == 2) return heroDeath("Dead 1");
  // Repeated because the block collision may have pushed the hero back across the screen edge.
  if (edgeX) screenEdgeX(h);
  applyGravity(h);
  if (moveY(h) == 7) return heroDeath("Dead 2");
  if (edgeY && screenEdgeY(h) == 2) return heroDeath("Dead 3");
  if (blockCollideY(h) == 2) return heroDeath("Dead 4");
  if (edgeY && screenEdgeY(h) == 2) return heroDeath("Dead 5");

  // Spares the hero from the crushing deaths below only; the deaths above have already been
  // decided without it.
  const bool invincible = h.invincibleTime > 0;
  auto pinnedDeath = [&](const char* text) {
    log(diag::format("Player[P1].LRUD = %d,%d,%d,%d", h.contactLeft, h.contactRight, h.contactUp,
                     h.contactDown));
    h.restorePrevious();
    heroDeath(text);
  };
  if (pinned(h) && !invincible) return pinnedDeath("Dead SP");
  if (blockCharaContact(h) == 2 && !invincible) return heroDeath("Dead 6");
  // invincible is tested last on purpose: characterStep calls the same re-checks for their effect
  // alone, and an invincible hero needs that effect too.
  if ((h.contactLeft || h.contactRight) && recheckX(h) == 2 && !invincible) return heroDeath("Dead 7");
  if ((h.contactUp || h.contactDown) && recheckY(h) == 2 && !invincible) return heroDeath("Dead 8");
  if (pinned(h) && !invincible) return pinnedDeath("Dead 9");
  decayImpulses(h);
}

// An object on screen is never outside. With the view at 1000 and a left distance of 2 cells, a
// body is out once its right edge is at 936 or less; on the right the limit is 1000 + 64 + 640 =
// 1704. Reaching the world's border counts as well, whichever sides are switched on.
bool Stage::outsideArea(const Box& b, int onScreen, const DeletionZone& z) const {
  if (onScreen) return false;
  const double sx = scrollX.position, sy = scrollY.position;
  if (z.left && toInt(sx - z.leftDistance * 32.0) >= b.right) return true;
  if (z.right && b.left >= toInt(sx + z.rightDistance * 32.0 + 640)) return true;
  if (z.bottom && b.top >= toInt(sy + z.bottomDistance * 32.0 + 480)) return true;
  if (z.top && toInt(sy - z.topDistance * 32.0) >= b.bottom) return true;
  return b.left <= 0 || b.right >= worldWidth() - 1 || b.top <= 0 || b.bottom >= worldHeight() - 1;
}

// Removal here is silent: no death flow, score or carried item. Objects are only marked, and
// compact takes them out at the end of the sub-step.
void Stage::deleteByArea() {
  for (size_t i = 0; i < charas.size(); ++i) {
    Chara& c = *charas[i];
    if (c.removed || !c.exists || c.dead) continue;
    const size_t area = c.blockChara ? 1 : 0;
    if (removeOutside[area] && outsideArea(c.body, c.onScreen, deletionAreas[area])) removeCharacter(c);
  }
  if (removeOutside[2]) {
    for (auto& it : items) {
      if (it->removed) continue;
      if (outsideArea(it->body, it->onScreen, deletionAreas[2])) {
        it->removed = 1;
        needsCompact_ = true;
      }
    }
  }
}

}  // namespace kestrova::stage

#pragma once
// The in-play world of one stage: the working copy of the stage, the block map, the hero,
// the characters, items and shots, the scroll axes, the score and the timers, and the frame
// update that advances them all.
//
// The world reads no clock and no global state: randomness comes from the generator it is
// given, input from input device 0, and everything it cannot do itself (scripts, hits, shots,
// sound, music, replays) goes through the hooks of stage_hooks.h.
//
//   Stage world(loadedStage, systemData, &commonPalette, random);
//   world.setScript(&script);          // optional hooks
//   world.SetStage({.seed = seed});
//   while (world.frame(input) == FrameResult::Continue) { ... }
#include <array>
#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/input_device.h"
#include "platform/random.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "stage/block_map.h"
#include "stage/chara.h"
#include "stage/chara_pool.h"
#include "stage/hits.h"
#include "stage/messages.h"
#include "stage/numeric.h"
#include "stage/scroll_axis.h"
#include "stage/shots.h"
#include "stage/stage_hooks.h"
#include "stage/stage_settings.h"

namespace kestrova::stage {

// Where a pending warp puts the hero when the stage starts (stage cells).
struct WarpArrival {
  int direction = 0;
  int cellX = 0, cellY = 0;
};

// How `SetStage` starts the world.
struct StageStart {
  bool loadStage = true;   // restore the working stage from the loaded one
  bool freshEntry = true;  // the stage music may be (re)started
  uint32_t seed = 0;       // the scene's seed: the replay's, or one it took from the clock
  bool replayPlayback = false;
  bool recordReplay = false;
  std::optional<WarpArrival> warpArrival;
  // When the stage takes over the hero's state: the hero's two carried statuses.
  std::optional<std::array<int, 2>> carriedStatuses;
  // Input device 0: forgets its key history and edges.
  InputDevice* input = nullptr;
};

// What a stage clear asks of the stage that follows and of the world map (the next stage's
// number or path are `Stage::nextStageNumber` / `nextStagePath`).
struct StageClear {
  bool worldClear = false;  // the world is cleared: no next stage
  bool setMapPosition = false;
  int mapX = 0, mapY = 0;  // clamped to the map by whoever applies them
  bool setStartPosition = false;
  int startX = 0, startY = 0;  // cells of the next stage
  int startDirection = 1;      // 0 left, 1 right
};

// The screen effect scripts asked for last (0 none); `serial` counts the requests.
struct ScreenEffectRequest {
  int effect = 0, mode = 0, repeat = 0, serial = 0;
};
// "画面の色を変更": R, G, B, %, return switch, fade time (tenths) and two further settings.
struct ScreenColourRequest {
  std::array<int, 8> parameters{};
  int serial = 0;
};

enum class SetStageResult { Ok, NoHero, OutOfMemory };

// "主人公が配置されていないのでプレイできません！"
extern const char* const kNoHeroMessage;
// "メモリ不足により、ステージの初期設定に失敗しました！"
extern const char* const kOutOfMemoryMessage;

enum class FrameResult {
  Continue,
  StageEnd,     // the stage was cleared: the scene enters its stage-end state
  HeroDied,     // the hero is dying this frame
  ReplayEnded,  // the replay ran out: the scene restarts the stage
};

// Parameters of one jump step (the jump command's).
struct JumpParams {
  int mode = 0;          // 0 fixed, 1 held, 2 held and following the hero's speed
  double height = 0;     // hbl
  double lowHeight = 0;  // hbl, mode 2 at or below the low speed
  int fullSpeed = 0;     // tenths of a dot per frame
  int lowSpeed = 0;
  int holdLimit = 0;  // sub-steps
  int sound = 0;      // project sound played at the start, 0 none
  bool held = true;   // the key of the flow's last key condition is down
  bool keyCondition = false;
};

class Stage {
 public:
  Stage(const records::StageData& loaded, const records::SystemData& system, const records::Palette* common,
        Random& random);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Hooks; null restores the default: scripting and events do nothing, shots and hit
  // judgement are the world's own (ShotSystem, HitJudge).
  void setScript(StageScript* script);
  void setHits(StageHits* hits);
  void setShots(StageShots* shots);
  void setEvents(StageEvents* events);
  StageScript& script() { return *script_; }
  StageEvents& events() { return *events_; }
  StageHits& hits() { return *hits_; }

  // Builds a fresh world from the stage. On failure the world is left empty and the caller
  // shows kNoHeroMessage / kOutOfMemoryMessage and closes.
  SetStageResult SetStage(const StageStart& start);

  // One frame of play (from the frame count on; pause and replay hotkeys are the scene's).
  // After a hold (`holdRequest`) the next call only finishes the held frame's sub-steps.
  FrameResult frame(InputDevice& input);
  // A held frame waits for its remaining sub-steps.
  bool frameHeld() const { return resumeSubStep_ > 0; }
  // Closes message window / picture `serial` (nothing when it is gone).
  void closeMessage(int serial);
  void removePicture(int serial);

  // Decides which objects exist, are on screen and are active.
  void activityPass();
  // Takes a character out of the world: links cut, out of its group, erased from the list at
  // the next safe point (walks in progress skip it and go on with the next one).
  void removeCharacter(Chara& chara);
  // The hero's death; true when it ends the stage.
  bool killHero();
  // Stage clear: the frame ends with FrameResult::StageEnd.
  void stageEnd();
  // A character's death (not the hero's): triggers, score, carried item; true when it ends the
  // stage.
  bool kill(Chara& chara);

  // Objects made after set-up (summons). Null when the body would leave the world.
  Chara* createCharacter(const records::CharaDef& definition, int worldCellX, int worldCellY, int copy = 0);
  Item* createItem(const records::ItemDef& definition, int worldCellX, int worldCellY, int placement = -1);

  // Movement (one sub-step).
  double jumpVelocity(double heightHbl, bool hero) const;
  int jumpDuration(double heightHbl, bool hero) const;
  void jumpStep(Chara& chara, const JumpParams& params);
  void applyGravity(Chara& chara) const {
    if (chara.flying != kFlyingOff || chara.riding || chara.stopped || chara.impulseY < 0) return;
    chara.vy += settings.gravity;
  }
  int moveX(Chara& chara);
  // The vertical move with every result. The world moves only the hero with it; for other
  // characters it stays the full form that the tests hold `moveYOther` to.
  int moveY(Chara& chara);
  // `moveY` of a character that is not the hero, as its step reads it: 7 for a lethal fall, 8
  // when a flying one left the world, else 0.
  int moveYOther(Chara& chara);
  // The clamps (and for the hero the camera) after a position change on one axis (0 x, 1 y).
  void afterMove(Chara& chara, int axis) {
    if (axis == 0)
      afterMoveX(chara);
    else
      afterMoveY(chara);
  }
  // Whether the character's body may be where it is: inside the world and, unless it passes
  // blocks, over no block that is solid for it.
  bool placeIsFree(Chara& chara);
  void decayImpulses(Chara& chara) const {
    if (chara.impulseX != 0 || chara.impulseY != 0) {
      decayMovingImpulses(chara);
      return;
    }
    chara.impulseX = chara.impulseY = 0.0;  // either zero decays to this one
  }
  bool onGround(const Chara& chara) const;

  // Block tests: 0, or 2 for lethal.
  int hitLeft(Chara& chara);
  int hitRight(Chara& chara);
  int hitFloor(Chara& chara);
  int hitCeiling(Chara& chara);
  int blockCollideX(Chara& chara) {
    if (chara.blockMode() == 0 || nothingBeside(chara)) return 0;
    return blockCollideXSides(chara);
  }
  int blockCollideY(Chara& chara) {
    if (chara.blockMode() == 0) return 0;
    chara.floorCell = -1;
    if (nothingAboveOrBelow(chara)) {
      noFloor(chara);
      return 0;
    }
    return blockCollideYSides(chara);
  }
  int recheckX(Chara& chara);
  int recheckY(Chara& chara);
  int screenEdgeX(Chara& chara);
  int screenEdgeY(Chara& chara);
  void floorEffects(Chara& hero);
  int heroFloorItem(Chara& hero);
  int blockCharaContact(Chara& chara) {
    if (chara.blockMode() == 0) return 0;
    // Most characters are nowhere near a block character: then nothing is touched, pushed or
    // landed on, and only the pinned test, the back-off and the end of a ride remain.
    if (blockCharas_.empty() || !blockCharaMaybeNear(chara) || !blockCharaNear(blockCharaReach(chara))) {
      if (chara.flying != kFlyingOff) return 0;
      if (chara.riding) return rideWithoutBlockCharas(chara);
      const int result = pinned(chara) ? 2 : 0;
      backOffFromBlocks(chara);
      return result;
    }
    return blockCharaContactNear(chara);
  }
  void ride(Chara& chara);

  // Solidity of block-map cell `index` for `chara`: 0 passable (or not there), 1 solid,
  // 2 solid and lethal to the hero.
  int solidity(int index, const Chara& chara) {
    const uint8_t quick = blocks.quickKind(index);
    if (!(quick & BlockMap::kNeedsCell)) return quick;
    const BlockCell& cell = blocks.cell(index);
    if (cell.passGroup == chara.group) return 0;
    return cell.hasConditions ? conditionalSolidity(index) : cell.kind;
  }
  int solidityAt(double x, double y, const Chara& chara) { return solidity(cellIndexAt(x, y), chara); }
  int cellIndexAt(double x, double y) const {
    // Positions inside the world convert directly; others (and non-numbers) saturate.
    const int cx = x >= 0 && x < 1073741824.0 ? static_cast<int>(x) : floorToInt(x);
    const int cy = y >= 0 && y < 1073741824.0 ? static_cast<int>(y) : floorToInt(y);
    return blocks.index(cx >> 5, cy >> 5);
  }
  // Scripting that moves a block character while other characters are being stepped calls
  // this, so that the block-character contacts see the new place.
  void blockCharaMoved() { blockBoxesValid_ = false; }
  // Whether any block character comes near `box` (a quick test over a snapshot of their
  // bodies; false means none can touch it).
  bool blockCharaNear(const Box& box);
  // The block-character contact's first test: whether a block character may come within its
  // reach of the character's body, read from the map cells that body covers. False only when
  // `blockCharaNear` of that reach is false too.
  bool blockCharaMaybeNear(const Chara& c) {
    if (!blockBoxesValid_) refreshBlockTiles();
    if (blockTilesUsed_.empty()) return false;
    assert(cellEdgesFollowBody(c));
    // Bodies outside the map, or larger than a few cells, are left to the exact test.
    const int bits = blocks.strideBits();
    const auto rows = static_cast<unsigned>(blocks.rows());
    if ((static_cast<unsigned>(c.cellLeft | c.cellRight) >> bits) != 0 || c.cellTop < 0 ||
        static_cast<unsigned>(c.cellBottom) >= rows || c.cellRight - c.cellLeft > 2 ||
        c.cellBottom - c.cellTop > 2)
      return true;
    // Nothing marked in the window of 3 x 3 cells from the body's top-left cell: none in its
    // cells.
    const int corner = c.cellLeft + (c.cellTop << bits);
    if (!(blockNearWindows_[static_cast<size_t>(corner >> 6)] >> (corner & 63) & 1)) return false;
    return blockCharaMaybeNearCells(c);
  }
  // The block characters of this sub-step, and (while the snapshot of their bodies holds) the
  // places in that list of those whose body lies in a tile `box` covers, in list order: every
  // one whose body touches `box` is among them.
  const std::vector<Chara*>& blockCharacters() const { return blockCharas_; }
  const std::vector<int>& blockCandidates(const Box& box);
  // The reach of the block-character contact around a body.
  static Box blockCharaReach(const Chara& c) { return Box{c.x - 4, c.y - 4, c.right + 4, c.bottom + 9}; }
  // Whether a solid block lies right under the character's feet (or it rides a character), for
  // reports: no appearance condition is evaluated (a block with conditions counts once it has
  // appeared).
  bool standing(const Chara& chara) const;

  // Lookups.
  Chara& hero() { return *heroes.front(); }
  const Chara& hero() const { return *heroes.front(); }
  bool hasHero() const { return !heroes.empty(); }
  Chara* findBySerial(int serial);
  // Palette entries by source (records::kLinkCommon, kLinkStage) and entry number; null when
  // there is no such entry (entry 0 is none).
  const records::ItemDef* itemDefinition(int source, int entry) const;
  const records::CharaDef* charaDefinition(int source, int entry) const;
  const records::BlockDef* blockDefinition(int source, int entry) const;
  int worldWidth() const { return scrollX.outerLimit; }
  int worldHeight() const { return scrollY.outerLimit; }

  // Shots: made by `newShot`, a shot joins the shot list and its group's list with the next
  // summon serial when it is added; a removed one is erased at the next safe point (walks in
  // progress skip it).
  ShotPtr newShot() { return shotPool_.make(); }
  Shot* addShot(ShotPtr shot);
  void removeShot(Shot& shot) {
    shot.removed = 1;
    needsCompact_ = true;
  }
  void removeItem(Item& item) {
    item.removed = 1;
    needsCompact_ = true;
  }
  // Whether a body lies outside a deletion area (never while it is on screen).
  bool outsideArea(const Box& body, int onScreen, const DeletionZone& zone) const;

  // Sounds through the events hook.
  void playSound(int number) { events_->playSound(number); }
  void log(std::string_view text) { events_->log(text); }

  // The stage as loaded and the working copy play changes.
  const records::StageData& loaded;
  records::StageData working;
  const records::SystemData& systemData;
  const records::Palette* commonPalette;
  Random& random;

  StageSettings settings;
  SystemSwitches system;
  BlockMap blocks;
  ScrollAxis scrollX, scrollY;
  std::vector<std::unique_ptr<Chara>> heroes;  // exactly one after SetStage

 private:
  // Before the character and shot lists, which give their objects back to them.
  CharaPool charaPool_;
  ShotPool shotPool_;

 public:
  std::vector<CharaPtr> charas;  // list order = insertion order
  std::vector<std::unique_ptr<Item>> items;
  std::vector<ShotPtr> shots;
  std::array<std::vector<Chara*>, 8> groups;
  std::array<std::vector<Shot*>, 8> shotGroups;
  std::array<DeletionZone, 5> deletionAreas;
  std::array<int, 3> removeOutside{};
  std::vector<int32_t> variables;  // stage variables

  int score = 0;
  int timeLeft = 999;
  int noTimeLimit = 1;
  int playFrames = 0;
  int playHundredths = 0;
  int frameCount = 0;             // frames since SetStage
  int subStep = 0;                // 1..N while a sub-step runs
  int subStepTotal = 0;           // sub-steps since SetStage
  std::vector<int> subStepTable;  // 1 = shots are tested against characters in that sub-step
  int stageEndRequest = 0;        // 0 none, 1 end the stage, 2 kill the hero (written by scripting)
  int hpChangePending = 0;
  int nextStageNumber = 0;
  std::string nextStagePath;
  StageClear clearRequest;
  int defeatedByScript = 0;  // a script killed a character
  // Requests of scripts for the drawing.
  ScreenEffectRequest screenEffect;
  ScreenColourRequest screenColour;
  // Message windows, pictures and effect animations on show, in drawing order;
  // `overlaySerial` numbers them.
  std::vector<MessageWindow> messages;
  std::vector<StagePicture> pictures;
  std::vector<EffectAnimation> effectAnimations;
  int overlaySerial = 0;
  // A script stopped the game (a modal wait): the frame ends after the current sub-step and
  // the next call of `frame` runs the sub-steps left, without new input.
  int holdRequest = 0;
  int serialCounter = 0;
  int carriedItemCounter = 0;
  int itemSerialCounter = 0;
  int keyReleaseLatch = 0;
  int replayPlayback = 0, recordReplay = 0;
  // Input device 0 while a frame runs (key sequences read its history); null outside frames
  // that were given none.
  const InputDevice* inputDevice = nullptr;
  uint16_t inputDirection = 0;  // this frame's direction word of input device 0

  // Resets every stage variable to 0 (the scene does this when a play starts).
  void resetVariables();

 private:
  void clearWorld();
  void setUpScroll();
  bool buildBlockMap();
  bool createHero(const StageStart& start);
  // Characters, then the items no character carries.
  void placeCharacters();
  void setUpSubStepTable();
  void raiseStageStart();

  void initCharacter(Chara& c, const records::CharaDef& def, int kind);
  void layOutBody(Chara& c, double cellLeft, double cellTop);
  bool insideWorld(const Box& body) const;

  FrameResult runSubSteps(int first);
  bool input(InputDevice& input);
  void countTime(FrameResult& result);
  void subStepReset(Chara& c);
  bool runSubStep(Chara& c, bool deathOnly);
  void characterStep(Chara& c, bool blockPass);
  void heroStep();
  void characterDeath(Chara& c);
  void heroDeath(const char* text);
  void deleteByArea();
  void timers(Chara& c);
  void compact();
  void fire(Chara& c, int trigger, Chara* source = nullptr) {
    script_->fireTrigger(*this, c, trigger, source, 0);
  }

  // Clamps (results as the movement rules give them).
  int clampScreenX(Chara& c);
  int clampScreenY(Chara& c);
  int clampStageX(Chara& c);
  int clampStageY(Chara& c);
  int clampWorldX(Chara& c);
  int clampWorldY(Chara& c);
  // The world clamp's first part: 3 or 6 when the body was put back inside the world's top or
  // bottom, else 0; the boxes are updated.
  int clampWorldYEdges(Chara& c);
  // The vertical move's motion: impulse, flying inertia, the speed limit and the move.
  void moveYMotion(Chara& c);
  void afterMoveX(Chara& c);
  void afterMoveY(Chara& c);
  void applyHeroFloorPull(Chara& hero);

  // Block collision helpers.
  // The strongest solidity along the body's side at column x (rows) or row y (columns), and
  // the cell that gave it; `side` 0 left, 1 right, 2 floor, 3 ceiling names the kept sample.
  // The usual size over cells that settle their solidity by themselves is read straight from
  // the map; other sizes, and cells that need their full record, take the general way.
  int sampleVertical(Chara& c, double x, int side);
  int sampleVerticalGeneral(Chara& c, double x, int side);
  // One cell's solidity for a sample; `keep` turns false when appearance conditions ran.
  int sampleCell(int cell, const Chara& c, bool& keep) {
    const uint8_t quick = blocks.quickKind(cell);
    if (!(quick & BlockMap::kNeedsCell)) return quick;
    keep &= !blocks.cell(cell).hasConditions;
    return solidity(cell, c);
  }
  int sampleHorizontal(Chara& c, double y, int side, int* winner);
  int sampleHorizontalGeneral(Chara& c, double y, int side, int* winner);
  int heroFloorCell(Chara& c, double y);
  // The quick kind of map cell (cx, cy); 0 outside the map.
  uint8_t quickKindAt(int cx, int cy) const {
    return cx >= 0 && cy >= 0 && cx < blocks.stride() && cy < blocks.rows()
               ? blocks.quickKindInside(cx + (cy << blocks.strideBits()))
               : 0;
  }
  // Whether the four cells of columns `left`, `right` and rows `top`, `bottom` are empty plain
  // cells (outside the map counts as empty).
  // Inline everywhere: it is the first test of most block tests, and usually the last.
  [[gnu::always_inline]] bool emptyCells(int left, int right, int top, int bottom) const {
    // Rows of the map are a power of two cells long: both columns lie in one when their bits
    // above it are clear.
    const int bits = blocks.strideBits();
    const auto rows = static_cast<unsigned>(blocks.rows());
    if ((static_cast<unsigned>(left | right) >> bits) == 0 && static_cast<unsigned>(top) < rows &&
        static_cast<unsigned>(bottom) < rows) {
      const uint8_t* kinds = blocks.quickKinds();
      const int upper = top << bits, lower = bottom << bits;
      return (kinds[left + upper] | kinds[right + upper] | kinds[left + lower] | kinds[right + lower]) == 0;
    }
    return emptyCellsNearEdge(left, right, top, bottom);
  }
  bool emptyCellsNearEdge(int left, int right, int top, int bottom) const {
    return (quickKindAt(left, top) | quickKindAt(right, top) | quickKindAt(left, bottom) |
            quickKindAt(right, bottom)) == 0;
  }
  // The usual size with nothing solid in the cells its side tests read: both sides find
  // nothing, whichever goes first. Cells that need their record (or any other size) take the
  // tests.
  bool nothingBeside(const Chara& c) const {
    if (c.scale != 1) return false;
    assert(cellEdgesFollowBody(c));
    return emptyCells(c.cellLeft, c.cellRight, c.cellTop, c.cellSampleBottom);
  }
  bool nothingAboveOrBelow(const Chara& c) const {
    if (c.scale != 1) return false;
    assert(cellEdgesFollowBody(c));
    return emptyCells(c.cellLeft, c.cellSampleRight, c.cellTop, c.cellBottom);
  }
  void noFloor(Chara& c) {
    c.floorCell = -1;
    if (!recheck_) {
      if (c.airCount < INT_MAX) ++c.airCount;
      if (c.airCount >= settings.fallSteps && !(c.isHero() && c.riding)) c.falling = 1;
    }
  }
  int blockCollideXSides(Chara& c);
  int blockCollideYSides(Chara& c);
  void decayMovingImpulses(Chara& c) const;
  void land(Chara& c, int cell);
  bool cornerSolid(Chara& c);
  bool pinned(const Chara& c) const {
    return (c.contactLeft && c.contactRight) || (c.contactUp && c.contactDown);
  }
  bool eligibleBlockChara(const Chara& b, const Chara& self) const {
    return &b != &self && b.blockChara && b.exists && !b.dead && !b.removed;
  }
  // The activity pass; `blockCharas`, when given, also receives the block characters in list
  // order (removed ones left out). `withTimers`: each character's lifetime and timers follow
  // its activity (only while no appearance condition is to be checked).
  void activityPass(std::vector<Chara*>* blockCharas, bool withTimers);
  void activate(Chara& c, bool groupActive);
  // Calls f(b) for each block character but `self` whose body touches `box`, in their order,
  // until f returns true; true when one did. The bodies are read from one contiguous snapshot
  // and only the block characters they touch are visited.
  // While the snapshot holds, only those in the tiles `box` covers are looked at (still in
  // their order).
  template <typename F>
  bool eachBlockCharaTouching(const Chara& self, const Box& box, F&& f) {
    if (blockBoxesValid_) {
      for (int i : blockCandidates(box)) {
        if (!blockBodies_[static_cast<size_t>(i)].touches(box)) continue;
        Chara& b = *blockCharas_[static_cast<size_t>(i)];
        if (eligibleBlockChara(b, self) && f(b)) return true;
      }
      return false;
    }
    for (size_t i = 0; i < blockCharas_.size(); ++i) {
      if (!blockCharas_[i]->body.touches(box)) continue;
      Chara& b = *blockCharas_[i];
      if (eligibleBlockChara(b, self) && f(b)) return true;
    }
    return false;
  }

  int conditionalSolidity(int index);
  void refreshBlockTiles();
  void stopRiding(Chara& c);
  // The block-character contact of a rider with no block character near, and of a character
  // near one.
  int rideWithoutBlockCharas(Chara& c);
  int blockCharaContactNear(Chara& c);
  void backOffFromBlocks(Chara& c) {
    if (c.contactLeft | c.contactRight | c.contactUp | c.contactDown) backOffFromBlocksInContact(c);
  }
  void backOffFromBlocksInContact(Chara& c);

  StageScript defaultScript_;
  HitJudge defaultHits_;
  ShotSystem defaultShots_;
  StageEvents defaultEvents_;
  StageScript* script_ = &defaultScript_;
  StageHits* hits_ = &defaultHits_;
  StageShots* shots_ = &defaultShots_;
  StageEvents* events_ = &defaultEvents_;

  std::vector<Chara*> bySerial_;
  std::vector<Chara*> blockCharas_;  // block characters, refreshed every sub-step
  std::vector<Box> blockBodies_;     // their bodies when the tiles below were made
  // Their bodies for the quick test, per tile of the world the body covers (row by row), and
  // the tiles that hold any.
  std::vector<std::vector<int>> blockTiles_;  // indexes into the snapshot
  std::vector<int> blockCandidates_;
  std::vector<int> blockTilesUsed_;
  int blockTileShift_ = 0, blockTileColumns_ = 1, blockTileRows_ = 1;
  // Per map cell, one bit: some block character's body, widened by the contact test's reach,
  // covers it; and the runs of cells set.
  std::vector<uint64_t> blockNearBits_;
  std::vector<std::pair<int, int>> blockCellsMarked_;  // runs of cells: first, count
  // Per map cell, one bit: some cell of the 3 x 3 cells from it to the right and down is marked.
  std::vector<uint64_t> blockNearWindows_;
  std::vector<std::pair<int, int>> blockWindowsMarked_;
  // The tiles and the marked cells of each block character of the snapshot.
  struct BlockSpan {
    int tileLeft = 0, tileRight = -1, tileTop = 0, tileBottom = -1;
    int cellLeft = 0, cellRight = -1, cellTop = 0, cellBottom = -1;
    bool operator==(const BlockSpan&) const = default;
  };
  std::vector<BlockSpan> blockSpans_;
  BlockSpan blockSpanOf(const Box& body) const;
  // The near test's look at the marks of each cell of a body within the map.
  bool blockCharaMaybeNearCells(const Chara& c) const;
  bool blockBoxesValid_ = false;
  std::vector<uint8_t> groupActive_;
  std::vector<Chara*> activityDeferred_;  // characters that link a group, decided last
  std::vector<int> groupActiveSet_;
  // At least the number of characters and items whose appearance conditions the next activity
  // pass checks: those the last pass left to check, and those made since.
  int appearanceChecks_ = 0;
  int resumeSubStep_ = 0;  // first sub-step of a held frame, 0 none
  bool ended_ = false;
  bool heroDied_ = false;
  bool needsCompact_ = false;
  bool recheck_ = false;  // a floor re-check does not count air time
};

}  // namespace kestrova::stage

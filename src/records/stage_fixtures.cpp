/*
 * Builds sample stages, palettes, maps, play states and replays in code and writes them out as
 * fixture files. Small makers produce commands, flows and definitions that own their values, while
 * the Place functions produce objects that link to a palette entry. SampleStage combines both and
 * must end with ResolveInheritance, which copies the palette values into the placements and
 * normalizes the stage. WriteFixtureFiles then saves the samples, some of them at several format
 * versions so that reading them passes through the conversion code.
 */
#include "records/stage_fixtures.h"

#include "records/fixture_builder.h"
#include "records/ranking.h"

#include <utility>

#include "platform/text.h"

namespace kestrova::records {
namespace {

std::string sjis(std::string_view utf8) {
  return text::utf8ToSjis(utf8);
}

// Makes a placement that inherits everything: a flag of 1 means the group comes from the linked
// entry, 0 that the object's own value counts. Until ResolveInheritance runs, the object still
// holds default values.
template <typename T>
T linked(int16_t x, int16_t y, int source, int entry) {
  T d;
  d.cellX = x;
  d.cellY = y;
  d.set(Definition::kLinkSource, source);
  d.set(Definition::kLinkEntry, entry);
  d.flags.assign(T::kGroups, 1);
  return d;
}

}  // namespace

// Gives a command the blocks its type needs, so that callers pass just what differs. The duration
// is in tenths, as the parameter of MakeMove shows, so 10 lasts one second.
CommandDef MakeCommand(int type, std::initializer_list<int32_t> parameters, int set) {
  CommandDef c;
  c.set(CommandDef::kSet, set);
  c.set(CommandDef::kType, type);
  c.set(CommandDef::kDuration, 10);
  c.parameters = parameters;
  // Pads with zeros, or cuts, to the count known for this set and type. When no count is known,
  // the list stays as the caller gave it.
  if (auto count = CommandDef::parameterCount(set, type)) c.parameters.resize(static_cast<size_t>(*count), 0);
  // Decided by type alone, without looking at `set`, so the item command of type 2 in SampleStage
  // gets a move block too.
  if (type >= 2 && type <= 8) {
    c.move.emplace();
    c.move->set(22, 30);  // speed
    c.move->setDouble(31, 0.5);
  }
  // Type 14, which SampleStage uses for summoning, falls in this range and so carries a shot block
  // besides its flows.
  if (type >= 11 && type <= 15) {
    c.shot.emplace();
    c.shot->set(cEdShot::kCount, 1);
    c.shot->set(cEdShot::kFormationValues, 7, 2);
    c.shot->set(cEdShot::kPower, 123456);
  }
  return c;
}

CommandDef MakeMove(int type, std::initializer_list<std::pair<int, int32_t>> members, int tenths) {
  CommandDef c = MakeCommand(type);
  c.set(CommandDef::kDuration, tenths);
  // Replaces any block that MakeCommand created, so its speed of 30 and its 0.5 are dropped and
  // just the listed members differ from the defaults. It also gives a block to types outside 2 to
  // 8.
  c.move.emplace();
  for (auto [number, value] : members) c.move->set(number, value);
  return c;
}

// The commands are taken by value and moved in, so a caller can pass a temporary cheaply or keep
// its own list. All flows get the same name; tell them apart by id.
FlowDef MakeFlow(int id, int trigger, std::vector<CommandDef> commands) {
  FlowDef f;
  f.set(FlowDef::kId, id);
  f.set(FlowDef::kTrigger, trigger);
  f.text(1) = sjis("フロー");
  f.commands = std::move(commands);
  return f;
}

ConditionDef MakeCondition(int kind, int32_t constant, int comparison) {
  ConditionDef c;
  c.set(ConditionDef::kKind, kind);
  c.set(ConditionDef::kConstant, constant);
  c.set(ConditionDef::kComparison, comparison);
  return c;
}

// The group flags are all 0, so the entry keeps its own values instead of inheriting, the opposite
// of what `linked` sets up. MakeChara and MakeItem do the same.
BlockDef MakeBlock(std::string_view name, int pattern, int kind) {
  BlockDef d;
  d.text(1) = sjis(name);
  d.set(BlockDef::kPattern, pattern);
  d.set(BlockDef::kBlockKind, kind);
  d.set(BlockDef::kPassGroup, 255);
  d.flags.assign(BlockDef::kGroups, 0);
  return d;
}

// Control 0 makes the character the player's, the value FindHeroPlacement looks for; the enemies
// in these samples use 1.
CharaDef MakeChara(std::string_view name, int control, std::vector<FlowDef> flows) {
  CharaDef d;
  d.text(1) = sjis(name);
  d.set(CharaDef::kControl, control);
  d.set(CharaDef::kGraphic, 1);
  d.set(CharaDef::kMaxHp, 10);
  d.set(CharaDef::kScale, 1);
  d.set(CharaDef::kBodyImpact, -3);
  d.flags.assign(CharaDef::kGroups, 0);
  d.flows.assign(flows);
  return d;
}

ItemDef MakeItem(std::string_view name, int pattern) {
  ItemDef d;
  d.text(1) = sjis(name);
  d.set(ItemDef::kPattern, pattern);
  d.flags.assign(ItemDef::kGroups, 0);
  return d;
}

BlockDef PlaceBlock(int16_t x, int16_t y, int source, int entry) {
  return linked<BlockDef>(x, y, source, entry);
}
// The control value is stored on the placement and its flag cleared, so resolving inheritance does
// not replace it with the palette's. The other groups remain inherited.
CharaDef PlaceChara(int16_t x, int16_t y, int source, int entry, int control) {
  CharaDef d = linked<CharaDef>(x, y, source, entry);
  d.itemLink = -1;
  d.set(CharaDef::kControl, control);
  d.flags[1] = 0;  // control is the placement's own
  return d;
}
ItemDef PlaceItem(int16_t x, int16_t y, int source, int entry) {
  return linked<ItemDef>(x, y, source, entry);
}

// A small stage of 30 by 20 cells that touches most record kinds: nested flows, conditions, key
// steps, shots, links, backgrounds and variable names. The order matters in two places: gravity
// before SetHitLevel, and ResolveInheritance last.
StageData SampleStage() {
  StageData s;
  s.text(1) = sjis("サンプルステージ");
  s.set(StageData::kWidth, 30);
  s.set(StageData::kHeight, 20);
  // The highest values allowed for this size, 30 - 1 and 20 - 1, so Normalize leaves them as they
  // are.
  s.set(StageData::kScrollUpperX, 29);
  s.set(StageData::kScrollUpperY, 19);
  s.setDouble(StageData::kGravity, 0.5);
  // Reads the gravity just set: level 2 gives two sub-steps and 0.5 / 4 = 0.125 gravity per step.
  s.SetHitLevel(2);
  s.rankingSwitches = {1, 1, 0, 1, 0};
  s.deletionAreas[0].set(DeletionArea::kLeft, 1);
  s.deletionAreas[0].set(DeletionArea::kLeftDistance, 4);

  // Index 0 is the empty entry, so real entries start at 1. The floor tiles placed below use entry
  // 2, the second real block.
  s.palette.blocks = {EmptyBlock(), MakeBlock("壁", 1), MakeBlock("床", 2), MakeBlock("針", 3, 2)};
  CommandDef shot = MakeCommand(11);
  shot.condition.emplace();
  shot.condition->set(cCondList::kEnabled, 1);
  shot.condition->conditions = {MakeCondition(2, 5, 2)};
  CommandDef summon = MakeCommand(14);
  // A flow inside a command that itself sits in a flow, which makes the record nest two levels
  // deep.
  summon.flows = {MakeFlow(3, 0, {MakeCommand(1)})};
  // `shot` and `summon` are copied into the list, so they have to be complete by now; later
  // changes to them would not reach the flow.
  FlowDef walk = MakeFlow(1, 0, {MakeCommand(2), MakeCommand(1), shot, summon, MakeCommand(39, {2, 1})});
  walk.conditions = {MakeCondition(4, 50, 3)};
  KeyConditionDef key;
  key.set(KeyConditionDef::kMaxHold, 30);
  key.keys = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  walk.keySteps = {key};
  s.palette.charas = {EmptyChara(), MakeChara("主人公", 0),
                      MakeChara("敵", 1, {walk, MakeFlow(2, 3, {MakeCommand(24)})})};
  ItemDef coin = MakeItem("コイン", 4);
  coin.commands.assign(std::vector<CommandDef>{MakeCommand(2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1)});
  s.palette.items = {EmptyItem(), coin};

  // Thirty blocks, one per column, fill the bottom row, y = 19.
  for (int16_t x = 0; x < 30; ++x) s.blocks.push_back(PlaceBlock(x, 19, kLinkStage, 2));
  // The hero is pushed first, so FindHeroPlacement returns 0 for this stage.
  s.charas.push_back(PlaceChara(2, 17, kLinkStage, 1, 0));
  s.charas.push_back(PlaceChara(20, 17, kLinkStage, 2));
  s.items.push_back(PlaceItem(10, 15, kLinkStage, 1));
  // Entry 0 stays at its defaults, so the list holds one background without an image file and one
  // with.
  s.backgrounds.resize(2);
  s.backgrounds[1].text(1) = "bmp\\back\\sky.bmp";
  // The same count that reading a file older than version 754 produces.
  s.variableNames.resize(1000);
  s.variableNames[0].text(1) = sjis("スイッチ");
  // Needs both the finished palette and the finished placements; anything linked after this call
  // would keep default values.
  ResolveInheritance(s);
  return s;
}

// A stage of chosen size for load and speed, built on SampleStage: its palette, item and
// backgrounds stay, blocks and characters are replaced. Width and height must be at least 1, since
// both are divisors. The scroll limits remain those of the sample unless a smaller size lowers
// them.
StageData LargeStage(int width, int height, int blocks, int charas, int flows, int commands) {
  StageData s = SampleStage();
  s.set(StageData::kWidth, width);
  s.set(StageData::kHeight, height);
  s.blocks.clear();
  s.charas.clear();
  // Fills row by row: with width 100, block 250 lands at x = 50, y = 2. Beyond width * height
  // blocks, the rows start again from the top and cells are shared. The palette entries cycle
  // through 1, 2 and 3.
  for (int i = 0; i < blocks; ++i)
    s.blocks.push_back(PlaceBlock(static_cast<int16_t>(i % width), static_cast<int16_t>(i / width % height),
                                  kLinkStage, 1 + i % 3));
  std::vector<CommandDef> list;
  // Even positions get type 2, which carries a move block, and odd ones type 1, which does not.
  for (int c = 0; c < commands; ++c) list.push_back(MakeCommand(c % 2 ? 1 : 2));
  std::vector<FlowDef> flowList;
  for (int f = 0; f < flows; ++f) flowList.push_back(MakeFlow(f + 1, f % 4, list));
  // Not linked to the palette: each placement holds its own copy of the flows, so the stage
  // contains charas * flows * commands commands, for example 100 * 4 * 10 = 4000. All have control
  // 1, so the stage has no hero.
  CharaDef chara = MakeChara("敵", 1, flowList);
  for (int i = 0; i < charas; ++i) {
    chara.cellX = static_cast<int16_t>(i % width);
    chara.cellY = static_cast<int16_t>(i / width % height);
    s.charas.push_back(chara);
  }
  ResolveInheritance(s);
  return s;
}

// Nothing resolves inheritance here, so each entry must already contain its final values.
CommonPalette SampleCommonPalette() {
  CommonPalette c;
  c.palette.blocks = {EmptyBlock(), MakeBlock("レンガ", 5), MakeBlock("氷", 6)};
  c.palette.charas = {EmptyChara(),
                      MakeChara("スライム", 1, {MakeFlow(1, 0, {MakeCommand(3), MakeCommand(1)})})};
  c.palette.items = {EmptyItem(), MakeItem("回復", 7)};
  // An entry that inherits its graphic from an earlier entry of the same palette.
  BlockDef copy = MakeBlock("レンガ2", 5);  // already holding what it inherits
  // Becomes entry 3 and points back at entry 1. One group is flagged as inherited and the rest
  // stay its own, which tests a partial link.
  copy.set(Definition::kLinkSource, kLinkCommon);
  copy.set(Definition::kLinkEntry, 1);
  copy.flags[2] = 1;
  c.palette.blocks.push_back(copy);
  return c;
}

// Keeps the size in cells, the size in dots and the upper scroll limits in step: 30 cells give 960
// dots and a limit of 29. The lower limits are not touched, and nothing is normalized until the
// stage is next read, written or resolved.
void SetStageSize(StageData& stage, int width, int height) {
  stage.set(StageData::kWidth, width);
  stage.set(StageData::kHeight, height);
  stage.set(StageData::kSizeDotsX, width * 32);
  stage.set(StageData::kSizeDotsY, height * 32);
  stage.set(StageData::kScrollUpperX, width - 1);
  stage.set(StageData::kScrollUpperY, height - 1);
}

// Uses setting numbers directly, because the box settings have no constants in StageData. Where
// they overlap, as with 36 to 39 and 60 to 63, the values equal those convertFrom gives to files
// older than version 200.
void SetTypicalBoxes(StageData& stage) {
  // Hero: body walking and flying, contact boxes, shot box, item box, placements.
  for (auto [number, value] : {std::pair{36, 16},
                               {37, 24},
                               {38, 16},
                               {39, 16},
                               {40, 14},
                               {41, 20},
                               {42, 14},
                               {43, 14},
                               {44, 12},
                               {45, 20},
                               {46, 16},
                               {47, 24},
                               {48, 1},
                               {49, 0},
                               {50, 1},
                               {51, 0},
                               {76, 16},
                               {77, 24}})
    stage.set(number, value);
  // Other characters, then items.
  for (auto [number, value] : {std::pair{60, 16},
                               {61, 30},
                               {62, 16},
                               {63, 30},
                               {64, 14},
                               {65, 26},
                               {66, 14},
                               {67, 26},
                               {68, 14},
                               {69, 26},
                               {70, 1},
                               {71, 1},
                               {72, 1},
                               {73, 1},
                               {74, 16},
                               {75, 16},
                               {80, 16},
                               {81, 30}})
    stage.set(number, value);
}

WorldMap SampleWorldMap() {
  WorldMap m;
  // The size comes first, so that the loop below writes cells of a map that already has its 24 by
  // 16 extent.
  m.SetSize(24, 16);
  m.terrains = WorldMap::DefaultTerrains();
  m.terrains[3].text(2) = sjis("山");
  // Diagonal stripes that use the values 0 to 9; neighbouring cells differ, so swapped or shifted
  // coordinates show up. Cell (9, 7) gets 16 % 10 = 6.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) m.setCell(x, y, (x + y) % 10);
  MapEvent point;
  point.set(MapEvent::kCellX, 9);
  point.set(MapEvent::kCellY, 7);
  point.text(1) = sjis("はじまりの森");
  MapEntry stage;
  stage.set(MapEntry::kClearFlag, 1);
  stage.set(MapEntry::kRequiredScore, 500);
  stage.set(MapEntry::kStartVarOn, 1);
  stage.set(MapEntry::kStartVar, 3);
  stage.set(MapEntry::kStartValue, 2);
  stage.text(1) = sjis("森");
  stage.text(2) = "forest.stg4";
  MapEntry path;
  path.set(MapEntry::kKind, 1);
  // One event holding two entries, the first opening a stage file and the second of kind 1.
  point.entries = {stage, path};
  m.events = {point};
  // Copied after the entries are filled in, so both events carry the same two entries and differ
  // in position alone.
  MapEvent other = point;
  other.set(MapEvent::kCellX, 30);  // outside the map: kept in the second list
  m.secondEvents = {other};
  return m;
}

PlayState SamplePlayState() {
  PlayState p;
  p.set(PlayState::kMapX, 4);
  p.set(PlayState::kMapY, 5);
  p.set(PlayState::kLives, 3);
  p.set(PlayState::kLivesLeft, 2);
  p.set(PlayState::kTotalScore, 12345);
  p.set(PlayState::kStageMusicLoop, 1);
  p.set(PlayState::kNextStartOn, 1);
  p.SetCurrentStage("forest-1.stg4");
  p.saveTime = {2026, 12, 0, 13, 18, 30, 15, 250};
  p.carriedFlags[2] = 1;
  p.heroStates[0].set(HeroStateRecord::kValues, 40, 2);
  p.heroStates[0].set(HeroStateRecord::kHp, 7);
  StageResult result;
  result.set(StageResult::kBestScore, 900);
  result.text(1) = "aaa";
  // Taken from the state instead of being spelled out, so the result is filed under the key the
  // state itself holds.
  result.text(2) = p.text(PlayState::kResultKey);
  p.results = {result};
  p.challengeResults.resize(3);
  p.challengeResults[1].set(ChallengeResult::kCleared, 1);
  p.eventFlags[7] = 1;
  p.variables[1000] = -5;
  return p;
}

// Copies inherited values from the palettes into the placed objects; palette entries themselves
// are not resolved. The stage's palette is set on a local copy of the context, so no pointer to it
// stays behind in the stage. Call it again after changing a palette entry that placements link to.
void ResolveInheritance(StageData& stage) {
  DefinitionContext context = stage.context;
  context.stage = &stage.palette;
  for (auto& d : stage.blocks) ApplyInheritance(d, context);
  for (auto& d : stage.charas) ApplyInheritance(d, context);
  for (auto& d : stage.items) ApplyInheritance(d, context);
  stage.Normalize();
}

// The stage is not const because StageData::Write normalizes it before storing.
bool SaveStageFile(const std::filesystem::path& path, StageData& stage, uint32_t version) {
  return SaveFixture(path, stage, version);
}

// Stage and play state are copied, so later edits to the originals do not affect the replay.
// Frames are recorded in the order given, each as a direction and a button mask.
ReplayFile MakeReplay(const StageData& stage, int32_t seed,
                      std::span<const std::pair<uint16_t, uint16_t>> frames, const PlayState& state) {
  ReplayFile file;
  file.stage = stage;
  file.replay.seed = seed;
  for (const auto& [direction, buttons] : frames) file.replay.recordFrame(direction, buttons);
  file.playState = state;
  // A separate flag; filling in playState does not set it.
  file.hasPlayState = true;
  return file;
}

// Uses `&=`, which still makes each call after an earlier failure: the remaining files are
// written, and the result is true only if all succeeded.
bool WriteFixtureFiles(const std::filesystem::path& dir) {
  bool ok = true;
  StageData stage = SampleStage();
  // Chosen around format changes: 753 lacks only the fixed 1000 variable names, 199 also predates
  // the body sizes of version 200, and 172 is the last version without an end marker.
  for (uint32_t version : {814u, 753u, 199u, 172u})
    ok &= SaveStageFile(dir / ("sample_" + std::to_string(version) + ".stg4_001"), stage, version);
  CommonPalette palette = SampleCommonPalette();
  ok &= SaveFixture(dir / "CommonPalette.cplt4", palette);
  WorldMap map = SampleWorldMap();
  ok &= SaveFixture(dir / "WorldMap.dat", map);
  ok &= SaveFixture(dir / "WorldMap_811.dat", map, 811);
  PlayState state = SamplePlayState();
  ok &= SaveFixture(dir / "Story01.dat", state);
  ok &= SaveFixture(dir / "Story02.dat", state, 500);
  BootSettings boot;
  ok &= SaveFixture(dir / "Boot.dat", boot);
  WindowPlacement window;
  ok &= SaveFixture(dir / "Window.dat", window);
  OptionSettings options;
  ok &= SaveFixture(dir / "Option.dat", options);
  // Six frames with repeats, a button held across a change of direction, and an idle frame.
  const std::pair<uint16_t, uint16_t> input[] = {{2, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}, {10, 0}};
  ReplayFile replay = MakeReplay(stage, 12345, input, state);
  ok &= SaveFixture(dir / "sample_814.rpl4_814", replay);
  ok &= SaveFixture(dir / "sample_172.rpl4_172", replay, 172);
  Ranking ranking;
  ranking.tables[kGenreScore].insert("aaa", 1200);
  ranking.tables[kGenreClearTime].insert(Sjis("ゆう"), 6512);
  ok &= SaveFixture(dir / "sample.rkg", ranking);
  ok &= SaveFixture(dir / "sample_180.rkg", ranking, 180);
  return ok;
}

}  // namespace kestrova::records

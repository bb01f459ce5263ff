/*
 * Builds a small stage record in memory, saves it to a temporary file, loads it back and runs a
 * world on the loaded copy. Tests edit the stage between construction and start(); after that they
 * act on the world, its script and its event recorder. start() has to succeed before step(),
 * hero() or chara() is used, since the world does not exist until then. The stage and common
 * palettes are filled here, so placed cells can refer to them by entry number.
 */
#include "world_fixture.h"

#include "platform/text.h"
#include "records/fixture_builder.h"

namespace kestrova::stage::testing {

using namespace records;

WorldFixture::WorldFixture(int width, int height, int hitLevel, double gravity) {
  InitSerialization();
  stage.text(1) = Sjis("テスト");
  SetStageSize(stage, width, height);
  SetTypicalBoxes(stage);
  stage.setDouble(StageData::kGravity, gravity);
  stage.set(StageData::kHitLevel, hitLevel);
  stage.SetHitLevel(hitLevel);

  auto effectBlock = [](std::string_view name, int effect, int value) {
    BlockDef b = MakeBlock(name, 1);
    b.set(BlockDef::kEffect, effect);
    b.set(BlockDef::kEffectValue, value);
    return b;
  };
  BlockDef group3 = MakeBlock("柵", 1);
  group3.set(BlockDef::kPassGroup, 3);
  BlockDef itemBlock = MakeBlock("宝", 1);
  itemBlock.set(BlockDef::kItemSource, kLinkCommon);
  itemBlock.set(BlockDef::kItemEntry, 1);
  // The position in this list is the entry number that PaletteBlock names: EmptyBlock takes 0, the
  // wall is kSolid = 1 and itemBlock, the eleventh, is kItemBlock = 10. Keep both in the same
  // order.
  stage.palette.blocks = {EmptyBlock(),
                          MakeBlock("壁", 1),
                          MakeBlock("針", 2, 2),
                          MakeBlock("空気", 3, 0),
                          group3,
                          effectBlock("ばね", 1, 4),
                          effectBlock("禁止", 2, 0),
                          effectBlock("加速", 3, 200),
                          effectBlock("左", 4, 10),
                          effectBlock("右", 5, 10),
                          itemBlock};
  stage.palette.charas = {EmptyChara(), MakeChara("主人公", 0)};
  stage.palette.items = {EmptyItem(), MakeItem("コイン", 4)};
  stage.variableNames.resize(1000);
  common.blocks = {EmptyBlock()};
  common.charas = {EmptyChara()};
  common.items = {EmptyItem(), MakeItem("宝石", 5)};
}

void WorldFixture::block(int x, int y, int entry) {
  stage.blocks.push_back(PlaceBlock(static_cast<int16_t>(x), static_cast<int16_t>(y), kLinkStage, entry));
}

void WorldFixture::floor(int y, int entry) {
  for (int x = 0; x < stage.width(); ++x) block(x, y, entry);
}

// The reference points into a vector, so the next place() may leave it dangling; finish editing
// one character before placing another.
CharaDef& WorldFixture::place(int x, int y, int control, std::string_view name) {
  CharaDef d = MakeChara(name, control);
  d.cellX = static_cast<int16_t>(x);
  d.cellY = static_cast<int16_t>(y);
  d.itemLink = -1;
  d.set(CharaDef::kBodyImpact, 0);
  d.set(CharaDef::kActivityRange, 3);  // active everywhere unless a test says otherwise
  stage.charas.push_back(d);
  return stage.charas.back();
}

ItemDef& WorldFixture::placeItem(int x, int y) {
  stage.items.push_back(PlaceItem(static_cast<int16_t>(x), static_cast<int16_t>(y), kLinkStage, 1));
  return stage.items.back();
}

// The world is built from loaded, so later edits to stage do not reach it.
bool WorldFixture::start(uint32_t seed) {
  ResolveInheritance(stage);
  const auto path = dir_ / "data/stg4/test.stg4_001";
  if (!SaveStageFile(path, stage)) return false;
  if (LoadStageFile(path, "test", loaded, true) != StageLoadResult::Ok) return false;
  world = std::make_unique<Stage>(loaded, system, &common, random);
  world->setEvents(&events);
  world->setScript(&script);
  world->setHits(&hits);
  StageStart s;
  s.seed = seed;
  return world->SetStage(s) == SetStageResult::Ok;
}

FrameResult WorldFixture::step(uint16_t direction, uint16_t buttons) {
  input.direction = direction;
  input.buttons = buttons;
  return world->frame(input);
}

// The condition is asked before a step, so 0 means it already held. After the last step it is not
// asked again, so callers check it themselves.
int WorldFixture::stepUntil(const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return i;
    step();
  }
  return limit;
}

// Profile names are Shift-JIS, hence the conversion. Among equal names the first character not yet
// removed is returned.
Chara* WorldFixture::chara(std::string_view utf8Name) {
  const std::string name = text::utf8ToSjis(utf8Name);
  for (auto& c : world->charas)
    if (!c->removed && c->profile.name == name) return c.get();
  return nullptr;
}

}  // namespace kestrova::stage::testing

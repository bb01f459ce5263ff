// libFuzzer target: shot and sword commands with any settings, fired in a small world and
// played. The bytes fill shot records member by member as a stage file stores them, then the
// frames of a sword type.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/input_device.h"
#include "platform/random.h"
#include "records/database.h"
#include "records/fixture_builder.h"
#include "records/script_records.h"
#include "records/stage_fixtures.h"
#include "records/system_data.h"
#include "stage/shots.h"
#include "stage/stage.h"
#include "stage/state_dump.h"

using namespace kestrova;

namespace {

// Builds the stage that each input is played in: 30 by 15 cells, a row of blocks at y 12, the hero
// at x 3 and three enemies. Inheritance is resolved last, once the palettes and the placed
// characters are in.
records::StageData makeStage() {
  records::InitSerialization();
  records::StageData s;
  records::SetStageSize(s, 30, 15);
  records::SetTypicalBoxes(s);
  s.setDouble(records::StageData::kGravity, 0.5);
  s.SetHitLevel(3);
  s.set(records::StageData::kHeroInvincible, 2);
  s.palette.blocks = {records::EmptyBlock(), records::MakeBlock("床", 1)};
  s.palette.charas = {records::EmptyChara(), records::MakeChara("主人公", 0)};
  s.palette.items = {records::EmptyItem(), records::MakeItem("コイン", 1)};
  for (int16_t x = 0; x < 30; ++x) s.blocks.push_back(records::PlaceBlock(x, 12, records::kLinkStage, 1));
  auto chara = [&](int16_t x, int16_t y, int control, int group) {
    records::CharaDef d = records::MakeChara(control ? "敵" : "主人公", control);
    d.cellX = x;
    d.cellY = y;
    d.itemLink = -1;
    d.set(records::CharaDef::kGroup, group);
    d.set(records::CharaDef::kActivityRange, 3);
    d.set(records::CharaDef::kBodyPower, control ? 1 : 0);
    s.charas.push_back(d);
  };
  chara(3, 11, 0, 0);
  chara(9, 11, 1, 1);
  chara(14, 5, 1, 2);
  chara(20, 11, 1, 1);
  s.variableNames.resize(1000);
  records::ResolveInheritance(s);
  return s;
}

// Fills `shot` from the bytes at `at`, member by member; false when they ran out.
bool fill(records::cEdShot& shot, const uint8_t* data, size_t size, size_t& at) {
  const records::RecordLayout& layout = shot.layout();
  for (int m = 1; m <= layout.memberCount(); ++m) {
    const records::MemberSpec& spec = layout.member(m);
    for (int i = 0; i < spec.count; ++i) {
      const size_t width = static_cast<size_t>(spec.width);
      // Tested before each value, so no read passes the end. When a record is cut short, at stays
      // behind the values already taken; the caller drops that shot and reads sword frames from
      // there.
      if (at + width > size) return false;
      int64_t v = 0;
      std::memcpy(&v, data + at, width);
      // The copy fills only part of the zeroed v, so a negative value needs its sign restored: two
      // bytes of 255 read as 65535 and become -1. Single bytes stay 0 to 255.
      if (width == 2) v = static_cast<int16_t>(v);
      if (width == 4) v = static_cast<int32_t>(v);
      shot.set(m, v, i);
      at += width;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const records::StageData stage = makeStage();
  static const records::SystemData system;
  // The fixed seed and a new world for each input make a run repeatable; only the const stage and
  // system data are shared.
  Random random(1);
  stage::Stage world(stage, system, nullptr, random);
  if (world.SetStage({}) != stage::SetStageResult::Ok) return 0;
  size_t at = 0;
  std::vector<records::cEdShot> patterns;
  while (patterns.size() < 4) {
    records::cEdShot shot;
    if (!fill(shot, data, size, at)) break;
    patterns.push_back(shot);
  }
  records::SwordType sword;
  // A frame takes 40 bytes and a partial one is left unread: 85 remaining bytes give two frames,
  // and 5 are ignored.
  while (sword.frames.size() < 4 && at + sizeof(int32_t) * 10 <= size) {
    records::SwordFrame frame;
    std::memcpy(frame.values, data + at, sizeof frame.values);
    at += sizeof frame.values;
    sword.frames.push_back(frame);
  }
  InputDevice input;
  for (int frame = 0; frame < 40; ++frame) {
    // Fires on frames 0, 10, 20 and 30, taking the patterns in turn: with two of them, frame 30
    // uses 3 % 2 = 1. The hero shoots on 0 and 20, and on the others too if there are no
    // characters; otherwise a character picked by index does.
    if (frame % 10 == 0 && !patterns.empty()) {
      const records::cEdShot& p = patterns[static_cast<size_t>(frame / 10) % patterns.size()];
      stage::Chara& shooter = frame % 20 == 0 || world.charas.empty()
                                  ? world.hero()
                                  : *world.charas[static_cast<size_t>(frame / 10) % world.charas.size()];
      if (!shooter.removed) {
        stage::fireShots(world, shooter, p);
        stage::startSword(world, shooter, stage::ShotPattern::from(p), sword);
      }
    }
    input.direction = static_cast<uint16_t>(frame % 16);
    if (world.frame(input) != stage::FrameResult::Continue) break;
  }
  (void)stage::stateJson(world).dump();
  return 0;
}

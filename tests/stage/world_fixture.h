#pragma once
// A stage built with the fixture builder, written to a file, loaded as the player loads it and
// played through the real world update.
//
//   WorldFixture f(20, 15);
//   f.floor(12);                         // a row of solid blocks
//   f.placeHero(3, 11);
//   f.start();
//   f.step();                            // one frame
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/random.h"
#include "records/stage_fixtures.h"
#include "stage/stage.h"

namespace kestrova::stage::testing {

// Stage palette entries of every fixture.
enum PaletteBlock {
  kSolid = 1,
  kLethal,
  kPassable,
  kGroup3Passes,  // solid, passable for group 3
  kSpring,        // jump 4 hbl
  kNoJump,
  kSpeed200,  // movement speed x 2
  kPushLeft,  // 10 tenths of a dot per frame
  kPushRight,
  kItemBlock,  // solid, linked to common-palette item 1
};

// Records what the world asks of its scene.
struct RecordingEvents : StageEvents {
  std::vector<int> sounds;
  std::vector<std::string> logs;
  std::vector<std::pair<uint16_t, uint16_t>> recorded;
  void playSound(int number) override { sounds.push_back(number); }
  void log(std::string_view text) override { logs.emplace_back(text); }
  void recordInput(uint16_t d, uint16_t b) override { recorded.emplace_back(d, b); }
  std::vector<std::pair<int, int>> charaEffects;  // serial, effect
  std::vector<int> effects;
  void charaEffect(Chara& c, int effect) override { charaEffects.emplace_back(c.serial, effect); }
  void spawnEffect(int effect, double, double) override { effects.push_back(effect); }
  bool logged(std::string_view text) const {
    for (const auto& l : logs)
      if (l == text) return true;
    return false;
  }
};

// Scripting stand-in: the test drives velocities from the flow step, and triggers are counted.
struct DrivingScript : StageScript {
  struct Raised {
    int serial, trigger, source, idFilter;  // source -1: none
  };
  std::function<void(Stage&, Chara&)> drive;
  std::function<void(Stage&, Chara&, int trigger, Chara* source)> onTrigger;
  std::function<int(Stage&, const records::ItemDef&, Chara&)> itemCommands;
  // Appearance conditions of characters and items (unset: they hold).
  std::function<bool(Stage&)> appears;
  std::vector<std::pair<int, int>> triggers;  // serial, trigger
  std::vector<Raised> raised;
  int itemRuns = 0;
  void runFlows(Stage& s, Chara& c, bool dying) override {
    if (!dying && drive) drive(s, c);
  }
  void fireTrigger(Stage& s, Chara& c, int trigger, Chara* source, int idFilter) override {
    triggers.emplace_back(c.serial, trigger);
    raised.push_back({c.serial, trigger, source ? source->serial : -1, idFilter});
    if (onTrigger) onTrigger(s, c, trigger, source);
  }
  bool charaAppears(Stage& s, const Chara&) override { return appears ? appears(s) : true; }
  bool itemAppears(Stage& s, const Item&) override { return appears ? appears(s) : true; }
  int runItemCommands(Stage& s, const records::ItemDef& item, Chara& taker) override {
    ++itemRuns;
    return itemCommands ? itemCommands(s, item, taker) : 0;
  }
  int count(int serial, int trigger) const {
    int n = 0;
    for (auto [s, t] : triggers) n += s == serial && t == trigger;
    return n;
  }
};

struct ObtainCounter : StageHits {
  int obtained = 0;
  int obtainItem(Stage&, const records::ItemDef&) override {
    ++obtained;
    return 0;
  }
};

class WorldFixture {
 public:
  WorldFixture(int width, int height, int hitLevel = 1, double gravity = 0.5);

  records::StageData stage;  // edit before start()
  records::SystemData system;
  records::Palette common;
  Random random{1};
  InputDevice input;
  RecordingEvents events;
  DrivingScript script;
  ObtainCounter hits;
  std::unique_ptr<Stage> world;

  void block(int x, int y, int entry = kSolid);
  void floor(int y, int entry = kSolid);  // a full row
  // A placed character with its own members (no palette link); returns it for editing.
  records::CharaDef& place(int x, int y, int control = 1, std::string_view name = "敵");
  records::CharaDef& placeHero(int x, int y) { return place(x, y, 0, "主人公"); }
  records::ItemDef& placeItem(int x, int y);

  // Saves, loads and sets the world up. False when any of it failed.
  bool start(uint32_t seed = 1);
  FrameResult step(uint16_t direction = 0, uint16_t buttons = 0);
  // Frames until `done` or `limit` frames; the number of frames run.
  int stepUntil(const std::function<bool()>& done, int limit);

  Chara& hero() { return world->hero(); }
  Chara* chara(std::string_view utf8Name);

  records::StageData loaded;

 private:
  kestrova::testing::TempDir dir_;
};

}  // namespace kestrova::stage::testing

#include "kestrova-demo/project_data.h"

#include "records/definitions.h"
#include "records/fixture_builder.h"
#include "records/stage_data.h"
#include "records/stage_fixtures.h"
#include "records/world_map.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace kestrova::demo {
namespace {

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

bool parseInt(const std::string& s, long long lo, long long hi, int32_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

template <typename T>
T& entry(std::vector<T>& list, size_t index) {
  if (list.size() <= index) list.resize(index + 1);
  return list[index];
}

}  // namespace

bool parseSystemDescription(std::string_view text, records::SystemData& system, std::string& error) {
  // Lists the description fills are laid out in full, so every entry exists.
  system.titleMenu.resize(7);
  system.mapMenu.resize(4);
  system.optionMenu.resize(6);
  system.systemTexts.resize(29);
  system.systemSounds.resize(17);
  system.screenMusic.resize(4);
  system.screenMusicOn.resize(4);
  system.statusItems.resize(5);

  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    std::string name = key;
    int32_t index = 0;
    if (size_t dot = key.find('.'); dot != std::string::npos) {
      name = key.substr(0, dot);
      if (!parseInt(key.substr(dot + 1), 0, 99, index)) return fail("bad index in " + key);
    }
    const size_t i = static_cast<size_t>(index);
    int32_t number = 0;
    if (name == "title") {
      system.title = records::Sjis(value);
    } else if (name == "picture_menu") {
      if (!parseInt(value, 0, 1, system.titlePictureMenu)) return fail("picture_menu is 0 or 1");
    } else if (name == "map_lives" || name == "story_score" || name == "story_total_score") {
      int32_t& flag = name == "map_lives"     ? system.mapShowLives
                      : name == "story_score" ? system.storyScore
                                              : system.storyTotalScore;
      if (!parseInt(value, 0, 1, flag)) return fail(name + " is 0 or 1");
    } else if (name == "replays") {
      if (!parseInt(value, 0, 1, system.replayEnabled)) return fail("replays is 0 or 1");
    } else if (name == "challenge_score" || name == "challenge_total_score") {
      int32_t& flag = name == "challenge_score" ? system.challengeScore : system.challengeTotalScore;
      if (!parseInt(value, 0, 1, flag)) return fail(name + " is 0 or 1");
    } else if (name == "ranking") {
      // ON GENRE0 GENRE1 GENRE2 GENRE3 GENRE4 (score, time left, clear time, HP, SP)
      std::istringstream fields(value);
      std::string part;
      records::RankingSetting& setting = entry(system.rankings, i);
      if (!(fields >> part) || !parseInt(part, 0, 1, setting.enabled))
        return fail("a ranking setting is: ON GENRE0 ... GENRE4");
      setting.genres.assign(5, 0);
      for (uint8_t& genre : setting.genres) {
        if (!(fields >> part) || !parseInt(part, 0, 1, number))
          return fail("a ranking setting is: ON GENRE0 ... GENRE4");
        genre = static_cast<uint8_t>(number);
      }
    } else if (name == "challenge_worlds") {
      if (!parseInt(value, 0, 1000, system.challengeWorlds)) return fail("bad challenge_worlds");
    } else if (name == "title_menu" || name == "map_menu" || name == "option_menu") {
      auto& list = name == "title_menu" ? system.titleMenu
                   : name == "map_menu" ? system.mapMenu
                                        : system.optionMenu;
      size_t space = value.find(' ');
      if (space == std::string::npos || !parseInt(value.substr(0, space), 0, 1, number))
        return fail("a menu entry is: VISIBLE LABEL");
      entry(list, i).visible = number;
      entry(list, i).label = records::Sjis(trim(value.substr(space + 1)));
    } else if (name == "status") {
      // SHOWN ICON DIGITS THRESHOLD PERCENT LABEL
      std::istringstream fields(value);
      std::string part;
      records::StatusItem& item = entry(system.statusItems, i);
      for (int f = 0; f < 5; ++f) {
        if (!(fields >> part) || !parseInt(part, -1000000, 1000000, item.values[f]))
          return fail("a status item is: SHOWN ICON DIGITS THRESHOLD PERCENT LABEL");
      }
      std::string label;
      std::getline(fields, label);
      item.text = records::Sjis(trim(label));
    } else if (name == "infinite_lives") {
      if (!parseInt(value, 0, 1, number)) return fail("infinite_lives is 0 or 1");
      entry(system.infiniteLives, i) = number;
    } else if (name == "lives") {
      if (!parseInt(value, 0, 999999, number)) return fail("bad lives");
      entry(system.initialLives, i) = number;
    } else if (name == "text") {
      entry(system.systemTexts, i) = records::Sjis(value);
    } else if (name == "sound") {
      entry(system.systemSounds, i) = records::Sjis(value);
    } else if (name == "screen_music") {
      if (!parseInt(value, 0, 10000, number)) return fail("bad music number");
      entry(system.screenMusic, i) = number;
    } else if (name == "screen_music_on") {
      if (!parseInt(value, 0, 1, number)) return fail("screen_music_on is 0 or 1");
      entry(system.screenMusicOn, i) = static_cast<uint8_t>(number);
    } else {
      return fail("unknown key " + key);
    }
  }
  return true;
}

records::ProjectDatabase demoDatabase(const std::vector<std::string>& soundNames,
                                      const std::vector<std::string>& musicNames) {
  using namespace records;
  ProjectDatabase db = EmptyDatabase();
  // Four animations a set: standing, walking, flying, moving while flying. Durations are in
  // tenths of a second; patterns are cells of Character1.bmp (row 0 the hero, row 1 the slime).
  // A fifth animation plays the death: the player shows it once, then the character is gone.
  db.animeSets.push_back(MakeAnimeSet(
      "勇者", {MakeAnime("立ち", {{0, 5, 1}, {1, 5}}), MakeAnime("歩き", {{2, 1, 1}, {3, 1}, {4, 1}, {5, 1}}),
               MakeAnime("飛行", {{6, 10, 1}}), MakeAnime("飛行移動", {{6, 1, 1}, {7, 1}}),
               MakeAnime("やられ", {{6, 2}, {7, 2}, {6, 2}, {7, 2}, {6, 4}})}));
  db.animeSets.push_back(MakeAnimeSet(
      "スライム", {MakeAnime("立ち", {{8, 3, 1}, {9, 3}}), MakeAnime("歩き", {{8, 2, 1}, {9, 2}}),
                   MakeAnime("飛行", {{10, 2, 1}, {11, 2}}), MakeAnime("飛行移動", {{10, 1, 1}, {11, 1}}),
                   MakeAnime("やられ", {{10, 1}, {11, 1}, {10, 1}})}));
  // The hero's sword: a blade 24 x 8 in front of it, drawn out for a tenth of a second, then
  // held for two more (cells of Sword.bmp, the right-facing ones in Sword_r.bmp).
  SwordType sword;
  sword.name = Sjis("剣");
  sword.file1 = "bmp\\Sword.bmp";
  sword.file2 = "bmp\\Sword_r.bmp";
  for (const auto& [pattern, tenths] : {std::pair{0, 1}, std::pair{1, 2}}) {
    SwordFrame frame;
    frame.values[1] = tenths;
    frame.values[4] = 24;  // width
    frame.values[5] = 8;   // height
    frame.values[8] = pattern;
    sword.frames.push_back(frame);
  }
  db.swordTypes.push_back(sword);
  // Every screen and character effect kind once, with the editor's defaults (time, parameters
  // 1-4), in the order of the kinds.
  const std::array<std::array<int32_t, 5>, 13> screenKinds{{{10, 0, 0, 640, 0},
                                                            {10, 4, 4, 0, 0},
                                                            {10, 4, 4, 0, 0},
                                                            {10, 0, 640, 15, 0},
                                                            {10, 0, 480, 20, 0},
                                                            {10, 0, 640, 4, 8},
                                                            {10, 0, 480, 4, 10},
                                                            {10, 10, 0, 0, 0},
                                                            {10, 0, 1440, 0, 0},
                                                            {10, 640, 0, 8, 0},
                                                            {10, 640, 1280, 0, 0},
                                                            {10, 1500, 5, 0, 0},
                                                            {10, 1, 60, 0, 0}}};
  const char* const screenNames[13] = {"移動",     "振動（横）", "振動（縦）", "分割（横）", "分割（縦）",
                                       "波（横）", "波（縦）",   "点滅",       "回転",       "円",
                                       "拡大",     "レンズ",     "モザイク"};
  for (int k = 0; k < 13; ++k)
    db.screenEffects.push_back(
        MakeEffectKind<ScreenEffect>(screenNames[k], k + 1, screenKinds[static_cast<size_t>(k)]));
  const std::array<std::array<int32_t, 5>, 16> charaKinds{{{5, 0, 32, 0, 0},
                                                           {5, 0, 32, 4, 0},
                                                           {5, 0, 32, 4, 0},
                                                           {5, 0, 32, 2, 2},
                                                           {5, 0, 32, 2, 2},
                                                           {10, 2, 0, 0, 0},
                                                           {10, 0, 1440, 0, 0},
                                                           {10, 0, 1440, 0, 0},
                                                           {10, 0, 256, 0, 0},
                                                           {5, 32, 0, 2, 0},
                                                           {10, 32, 64, 0, 0},
                                                           {10, 100, 5, 0, 0},
                                                           {10, 1, 4, 16, 0},
                                                           {10, 9999, 0, 0, 0},
                                                           {10, 1, 8, 0, 0},
                                                           {10, 1, 4, 0, 0}}};
  const char* const charaNames[16] = {"破裂",   "分割（横）", "分割（縦）", "波（横）", "波（縦）", "点滅",
                                      "回転A",  "回転B",      "回転（奥）", "円",       "拡大",     "レンズ",
                                      "色変化", "半透明",     "モザイク",   "ぼかし"};
  for (int k = 0; k < 16; ++k)
    db.charaEffects.push_back(
        MakeEffectKind<CharaEffect>(charaNames[k], k + 1, charaKinds[static_cast<size_t>(k)]));
  db.pictures.push_back(MakePicture("看板", "bmp\\picture\\Sign.bmp"));
  // An effect animation: a spark of four pictures, a tenth of a second each.
  db.effects.push_back(
      MakeEffect("火花", "bmp\\effect\\Spark.bmp", 32, 32, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  for (const std::string& s : soundNames) db.sounds.push_back(MakeSound(s, "wave\\" + s + ".wav"));
  for (const std::string& m : musicNames) db.bgms.push_back(MakeBgm(m, "bgm\\" + m + ".mid"));
  return db;
}

namespace {

// A key step that holds the given key (0..7 directions, 8.. buttons).
records::KeyConditionDef held(int key) {
  records::KeyConditionDef k;
  k.keys.assign(16, 0);
  k.keys[static_cast<size_t>(key)] = 1;
  k.set(records::KeyConditionDef::kAnyDuration, 1);
  return k;
}

// "ステージクリア" in the item command set.
constexpr int kItemStageClear = 2;
// The world map's terrain entries.
enum Terrain { kTerrainGrass, kTerrainPath, kTerrainWater, kTerrainForest, kTerrainMountain };

// The hero's fire flow (the star replaces it by a fan of three) and its button.
constexpr int kFireFlow = 2;
constexpr int kShotKey = 9;

// The hero's fire flow on the second button: `count` shots fanned `angle` degrees apart (one
// straight ahead without a fan), each of one hit point of damage, gone after ten blocks or a
// hit. It waits for the next press.
records::FlowDef fireFlow(int count, int angle) {
  using namespace records;
  CommandDef shot = MakeCommand(11);
  shot.set(CommandDef::kDuration, 0);
  if (count > 1) {
    shot.shot->set(1, count);  // shots at once
    shot.shot->set(2, 2);      // fanned
    shot.shot->set(3, angle);  // degrees apart
  }
  shot.shot->set(20, 2);   // graphic
  shot.shot->set(24, 0);   // the hero's own group
  shot.shot->set(32, 80);  // eight dots a frame
  shot.shot->set(37, 20);  // range 20 half-blocks
  shot.shot->set(38, 1);
  shot.shot->set(45, 1);             // vanishes on a hit
  shot.shot->set(49, 1);             // power
  shot.set(CommandDef::kSound, 11);  // "Shot" of the demo's sounds
  FlowDef fire = MakeFlow(kFireFlow, 0, {shot});
  fire.keySteps = {held(kShotKey)};
  return fire;
}

// The hero has no controls of its own: it walks while left or right is held (a step of a
// straight move each frame the key is down), jumps on the first button, higher while the
// button is held, shoots on the second, swings its sword on the third and runs while the fourth
// is held with a direction.
std::vector<records::FlowDef> heroControls() {
  using namespace records;
  constexpr int kLeftKey = 2, kRightKey = 3, kJumpKey = 8, kSwordKey = 10, kRunKey = 11;
  auto walk = [](int key, int direction) {
    FlowDef f = MakeFlow(0, 0, {MakeMove(2, {{2, direction}, {22, 60}}, 0)});
    f.keySteps = {held(key)};
    f.set(FlowDef::kKeyRepeat, 1);
    return f;
  };
  // With the fourth button held as well the hero runs: a second step of the same move.
  auto run = [&walk](int key, int direction) {
    FlowDef f = walk(key, direction);
    f.keySteps[0].keys[static_cast<size_t>(kRunKey)] = 1;
    return f;
  };
  FlowDef jump = MakeFlow(0, 0, {MakeCommand(10, {1, 0, 5, 0, 0})});
  jump.keySteps = {held(kJumpKey)};
  // The second button fires a shot straight ahead; the third swings the sword (three points),
  // waiting for the next press.
  FlowDef fire = fireFlow(1, 0);
  CommandDef sword = MakeCommand(12);
  sword.shot->set(54, 1);  // sword type
  sword.shot->set(24, 0);
  sword.shot->set(49, 3);
  FlowDef swing = MakeFlow(0, 0, {sword});
  swing.keySteps = {held(kSwordKey)};
  return {walk(kLeftKey, 2), walk(kRightKey, 3), jump, fire, swing, run(kLeftKey, 2), run(kRightKey, 3)};
}

// The castle stage greets the hero: a signboard by the path, a window that stops the game
// until the decide key, then the screen waves once there and back, and half a second later a
// spark bursts on the hero.
records::FlowDef castleWelcome() {
  using namespace records;
  CommandDef sign = MakeCommand(32);
  sign.set(CommandDef::kDuration, 0);
  sign.parameters = {1, 4, 4, 10, 0, 0, 0, 100, 1, 0, 0, 0, 1, 1, 0};
  CommandDef welcome = MakeCommand(19);
  welcome.set(CommandDef::kDuration, 0);
  welcome.parameters = {0, 0, 0, 0, -64, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  welcome.text(1) = Sjis("城へようこそ！\n決定キーで進みます");
  CommandDef wave = MakeCommand(31, {6, 2, 0});
  wave.set(CommandDef::kDuration, 0);
  CommandDef pause = MakeCommand(1);
  pause.set(CommandDef::kDuration, 5);
  CommandDef spark = MakeCommand(29, {1, 2, 0, 0, 0, 0, 200, 0});
  spark.set(CommandDef::kDuration, 0);
  CommandDef rest = MakeCommand(1);
  rest.set(CommandDef::kDuration, 9999);
  return MakeFlow(0, 0, {sign, welcome, wave, pause, spark, rest});
}

// What sets a stage of the demo apart from the others built by the same recipe.
struct StageRecipe {
  int index = 0;  // 0 the easiest: still slimes, no time limit, no flyers
  int width = 60;
  std::string name;
  bool welcome = false;  // the castle's signboard, window and wave
  int clearMode = 3;     // the flag's stage clear: 0 the next stage of the chain, 3 the world
  // Where the hero stands on the world map after the clear (none: where it was).
  std::optional<std::pair<int, int>> mapPosition;
  bool fortress = false;  // auto-scroll, special blocks, the potion, the star and the king slime
};

records::StageData buildStage(const StageRecipe& recipe);

}  // namespace

records::StageData demoStage(int index, int width) {
  if (index == 3) return buildStage({3, width, "砦", false, 3, std::nullopt, true});
  StageRecipe recipe{index,        width, index == 0 ? "草原" : index == 1 ? "洞窟" : "城", index == 2, 3,
                     std::nullopt, false};
  // The castle's flag sends the hero on to the fortress gate at the end of the road.
  if (index == 2) recipe.mapPosition = std::pair{17, 7};
  return buildStage(recipe);
}

records::StageData challengeStage(int number) {
  // Short and brisk: walking slimes and flyers from the start, the first flag leading on to the
  // second stage, the second clearing the world.
  return buildStage({number, 30 + 10 * number, "チャレンジ" + std::to_string(number), false,
                     number < 2 ? 0 : 3, std::nullopt, false});
}

namespace {

// The fortress: the view scrolls on by itself; springs, conveyors, a slowing floor and a floor
// that forbids jumping; a potion that heals, a star that fans the hero's shots out; and at the
// end the king slime, which charges at the hero and fires fans of its own.
void addFortress(records::StageData& stage, int width, int height) {
  using namespace records;
  stage.set(StageData::kScrollModeX, 1);
  stage.set(StageData::kAutoSpeedX, 12);  // 1.2 dots a frame
  stage.set(StageData::kBgm, 2);          // the fortress's own music, in Ogg Vorbis

  auto effectBlock = [&](const char* name, int pattern, int effect, int value) {
    BlockDef b = MakeBlock(name, pattern);
    b.set(BlockDef::kEffect, effect);
    b.set(BlockDef::kEffectValue, value);
    stage.palette.blocks.push_back(b);
    return static_cast<int>(stage.palette.blocks.size()) - 1;
  };
  const int spring = effectBlock("バネ", 5, 1, 12);
  const int conveyor = effectBlock("コンベア", 6, 5, 20);
  const int mud = effectBlock("ぬかるみ", 1, 3, 50);
  const int glue = effectBlock("とりもち", 3, 2, 0);
  auto floor = [&](int from, int to, int entry) {
    for (int x = from; x < to; ++x) {
      for (BlockDef& b : stage.blocks)
        if (b.cellX == x && b.cellY == height - 2) b.set(BlockDef::kLinkEntry, entry);
    }
  };
  floor(20, 24, conveyor);
  floor(28, 31, mud);
  floor(36, 38, glue);
  floor(44, 45, spring);

  // The potion gives back ten hit points (shown on the bar); the star swaps the fire flow.
  ItemDef potion = MakeItem("くすり", 3);
  potion.set(ItemDef::kGraphicSource, 2);
  potion.commands.assign(
      std::vector{MakeCommand(7, {0, 0, 0, 0, 1, 1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1)});
  ItemDef star = MakeItem("スター", 4);
  star.set(ItemDef::kGraphicSource, 2);
  CommandDef swap = MakeCommand(1, {1, kFireFlow}, 1);
  swap.flows = {fireFlow(3, 15)};
  star.commands.assign(std::vector{swap});
  stage.palette.items.push_back(potion);
  stage.items.push_back(PlaceItem(26, static_cast<int16_t>(height - 3), kLinkStage,
                                  static_cast<int>(stage.palette.items.size()) - 1));
  stage.palette.items.push_back(star);
  stage.items.push_back(PlaceItem(12, static_cast<int16_t>(height - 3), kLinkStage,
                                  static_cast<int>(stage.palette.items.size()) - 1));

  // The king slime: thirty hit points, shown on its bar as they go; it turns to the hero,
  // fires a fan of five, charges, and rests.
  CharaDef king = MakeChara("キングスライム", 1);
  king.set(CharaDef::kGraphicSource, 1);
  king.set(CharaDef::kAnimationSet, 2);
  king.set(CharaDef::kGroup, 1);
  king.set(CharaDef::kMaxHp, 30);
  king.set(CharaDef::kScore, 1000);
  king.set(CharaDef::kBodyPower, 3);
  CommandDef aim = MakeCommand(21, {0, 0});
  aim.set(CommandDef::kDuration, 0);
  CommandDef fan = MakeCommand(11);
  fan.set(CommandDef::kDuration, 0);
  fan.shot->set(1, 5);
  fan.shot->set(2, 2);
  fan.shot->set(3, 20);
  fan.shot->set(6, 1);  // aimed at the target
  fan.shot->set(20, 2);
  fan.shot->set(24, 1);
  fan.shot->set(32, 40);
  fan.shot->set(37, 24);
  fan.shot->set(38, 1);
  fan.shot->set(45, 1);
  fan.shot->set(49, 2);
  fan.shot->set(50, 6);  // the hero blinks when one hits it
  // Before it charges the screen shakes.
  CommandDef shake = MakeCommand(31, {2, 0, 0});
  shake.set(CommandDef::kDuration, 0);
  CommandDef rest = MakeCommand(1);
  rest.set(CommandDef::kDuration, 15);
  king.set(CharaDef::kBodyHitEffect, 1);  // sparks where its body hits
  king.flows.assign(
      std::vector{MakeFlow(0, 0, {aim, fan, rest, shake, MakeMove(5, {{22, 40}, {33, 0}}, 8), rest})});
  stage.palette.charas.push_back(king);

  // A flying slime the hero can stand on, ferrying it back and forth high over the pit at 51.
  CharaDef ferry = MakeChara("のりものスライム", 1);
  ferry.set(CharaDef::kGraphicSource, 1);
  ferry.set(CharaDef::kAnimationSet, 2);
  ferry.set(CharaDef::kGroup, 2);
  ferry.set(CharaDef::kFlying, 1);
  ferry.set(CharaDef::kBlockChara, 1);
  ferry.set(CharaDef::kInvincible, 1);
  ferry.flows.assign(std::vector{
      MakeFlow(0, 0, {MakeMove(2, {{2, 3}, {22, 10}}, 30), MakeMove(2, {{2, 2}, {22, 10}}, 30)})});
  stage.palette.charas.push_back(ferry);
  stage.charas.push_back(PlaceChara(49, static_cast<int16_t>(height - 6), kLinkStage,
                                    static_cast<int>(stage.palette.charas.size()) - 1));
  stage.charas.push_back(PlaceChara(static_cast<int16_t>(width - 8), static_cast<int16_t>(height - 3),
                                    kLinkStage, static_cast<int>(stage.palette.charas.size()) - 1));
}

records::StageData buildStage(const StageRecipe& recipe) {
  using namespace records;
  const int index = recipe.index, width = recipe.width;
  constexpr int kHeight = 15;
  StageData stage;
  SetStageSize(stage, width, kHeight);
  SetTypicalBoxes(stage);
  stage.setDouble(StageData::kGravity, 0.5);
  stage.SetHitLevel(2);
  stage.set(StageData::kFrameRate, 60);
  if (index > 0) {
    stage.set(StageData::kTimeLimitOn, 1);
    stage.set(StageData::kTimeLimit, 400 - 100 * index);
    stage.set(StageData::kTimeWarning, 30);
  }
  stage.set(StageData::kBgm, 1);
  stage.set(StageData::kBgmParameter, 1);
  stage.set(StageData::kKeepMusic, 1);
  stage.set(StageData::kEndScreenCloses, 0);
  stage.set(StageData::kStatusDisplay, 1);
  stage.set(StageData::kStageCaption, 1);
  stage.set(StageData::kStartCaption, 1);
  stage.set(StageData::kClearCaption, 1);
  stage.set(StageData::kGameOverCaption, 1);
  stage.rankingSwitches = {1, 1, 1, 0, 0};

  // Blocks: cells of Block.bmp (pattern = cell + 1).
  enum { kGround = 1, kBrick, kStone, kGrass, kPanel, kWood, kSpikes, kQuestion };
  stage.palette.blocks = {EmptyBlock(),       MakeBlock("土", 1),      MakeBlock("レンガ", 2),
                          MakeBlock("石", 3), MakeBlock("草", 4),      MakeBlock("パネル", 5),
                          MakeBlock("木", 6), MakeBlock("トゲ", 7, 2), MakeBlock("ハテナ", 8)};
  CharaDef hero = MakeChara("勇者", 0);
  hero.set(CharaDef::kGraphicSource, 1);
  hero.set(CharaDef::kAnimationSet, 1);
  hero.set(CharaDef::kDirection, 1);
  hero.set(CharaDef::kMaxHp, 20);
  hero.set(CharaDef::kGroup, 0);
  std::vector<FlowDef> heroFlows = heroControls();
  if (recipe.welcome) heroFlows.push_back(castleWelcome());
  hero.flows.assign(heroFlows);
  CharaDef slime = MakeChara("スライム", 1);
  slime.set(CharaDef::kGraphicSource, 1);
  slime.set(CharaDef::kAnimationSet, 2);
  slime.set(CharaDef::kGroup, 1);
  slime.set(CharaDef::kMaxHp, 3);
  slime.set(CharaDef::kScore, 100);
  slime.set(CharaDef::kBodyPower, 2);  // touching one costs the hero two of its twenty points
  // From the second stage on the slimes walk, turning back at walls and ledges.
  if (index > 0) slime.flows.assign(std::vector{MakeFlow(0, 0, {MakeMove(3, {{22, 8}}, 50)})});
  // A flying slime that circles where it was placed, and one that homes in on the hero.
  CharaDef circler = slime;
  circler.text(1) = Sjis("まわりスライム");
  circler.set(CharaDef::kFlying, 1);
  circler.flows.assign(std::vector{MakeFlow(0, 0, {MakeMove(4, {{27, 2}, {22, 40}}, 90)})});
  CharaDef chaser = circler;
  chaser.text(1) = Sjis("おいかけスライム");
  CommandDef aim = MakeCommand(21, {0, 0});
  aim.set(CommandDef::kDuration, 0);
  chaser.flows.assign(std::vector{MakeFlow(0, 0, {aim, MakeMove(6, {{22, 10}, {27, 3}, {33, 0}}, 100)})});
  stage.palette.charas = {EmptyChara(), hero, slime, circler, chaser};
  // A coin is worth 50 points to the score (a status operation of the system on pick-up).
  ItemDef coin = MakeItem("コイン", 1);
  coin.set(ItemDef::kGraphicSource, 2);
  coin.commands.assign(std::vector{MakeCommand(7, {0, 0, 0, 5, 3, 1, 0, 50}, 1)});
  // The flag at the end clears the stage (a stage clear that ends the world: back to the map).
  ItemDef flag = MakeItem("旗", 2);
  flag.set(ItemDef::kGraphicSource, 2);
  const int moves = recipe.mapPosition ? 1 : 0;
  const int mapX = recipe.mapPosition ? recipe.mapPosition->first : 0;
  const int mapY = recipe.mapPosition ? recipe.mapPosition->second : 0;
  flag.commands.assign(
      std::vector{MakeCommand(kItemStageClear, {recipe.clearMode, 0, moves, mapX, mapY, 0, 0, 0, 2}, 1)});
  stage.palette.items = {EmptyItem(), coin, flag};

  auto block = [&](int x, int y, int entry) {
    stage.blocks.push_back(PlaceBlock(static_cast<int16_t>(x), static_cast<int16_t>(y), kLinkStage, entry));
  };
  // Ground two cells deep with a pit every 17 cells after the start, stone walls at both ends.
  for (int x = 0; x < width; ++x) {
    const bool pit = x > 8 && x < width - 8 && x % 17 == 0;
    if (pit) {
      block(x, kHeight - 1, kSpikes);
      continue;
    }
    block(x, kHeight - 2, kGrass);
    block(x, kHeight - 1, kGround);
  }
  for (int y = 0; y < kHeight - 2; ++y) {
    block(0, y, kStone);
    block(width - 1, y, kStone);
  }
  // Platforms of brick and wood, question panels above them.
  for (int x = 10; x + 6 < width; x += 13) {
    for (int i = 0; i < 4; ++i) block(x + i, 9 - (x / 13) % 3, (x / 13) % 2 ? kWood : kBrick);
    block(x + 1, 5 - (x / 13) % 3, kQuestion);
    if ((x / 13) % 3 == 2) block(x + 5, 11, kPanel);
  }

  stage.charas.push_back(PlaceChara(2, kHeight - 3, kLinkStage, 1, 0));
  const int slimes = 4 + 4 * index;
  for (int i = 0; i < slimes; ++i) {
    const int x = 12 + i * (width - 20) / slimes;
    if (x % 17 == 0) continue;
    stage.charas.push_back(PlaceChara(static_cast<int16_t>(x), kHeight - 3, kLinkStage, 2));
  }
  for (int x = 6; x + 4 < width; x += 5)
    stage.items.push_back(PlaceItem(static_cast<int16_t>(x), 7, kLinkStage, 1));
  if (index > 0) {
    stage.charas.push_back(PlaceChara(14, 6, kLinkStage, 3));
    stage.charas.push_back(PlaceChara(17, 4, kLinkStage, 4));
    stage.items.push_back(PlaceItem(5, kHeight - 3, kLinkStage, 1));
  }
  stage.items.push_back(PlaceItem(static_cast<int16_t>(width - 4), kHeight - 3, kLinkStage, 2));
  if (recipe.fortress) addFortress(stage, width, kHeight);

  // Backgrounds: the sky, opaque, scrolling slowly; the hills in front of it, faster.
  stage.backgrounds.resize(2);
  stage.backgrounds[0].setDouble(5, 0.1);
  stage.backgrounds[0].setDouble(6, 0.0);
  stage.backgrounds[0].text(1) = "bmp\\back\\Sky1.bmp";
  stage.backgrounds[1].setDouble(5, 0.4);
  stage.backgrounds[1].setDouble(6, 0.0);
  stage.backgrounds[1].text(1) = "bmp\\back\\Sky2.bmp";
  stage.variableNames.resize(1000);
  stage.text(1) = Sjis(recipe.name);
  ResolveInheritance(stage);
  return stage;
}

}  // namespace

records::WorldMap demoWorldMap() {
  using namespace records;
  // Terrain entries: grass, path, water, forest, mountain (chips 0-4 of WorldMapChip.bmp);
  // water and mountains cannot be walked on.
  WorldMap map;
  map.terrains.clear();
  const char* names[] = {"草原", "道", "水", "森", "山"};
  for (int i = 0; i < 5; ++i) {
    TerrainEntry t;
    t.set(TerrainEntry::kChip, i);
    t.set(TerrainEntry::kImpassable, i == kTerrainWater || i == kTerrainMountain ? 1 : 0);
    t.text(1) = Sjis(names[i]);
    map.terrains.push_back(t);
  }
  map.SetSize(20, 15);
  map.text(1) = Sjis("ケストロヴァの国");
  // A road along row 7 between two ranges of mountains, a lake in the north, a forest south.
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 20; ++x) {
      int terrain = kTerrainGrass;
      if (y == 7 && x >= 2 && x <= 17) terrain = kTerrainPath;
      if ((y == 6 || y == 8) && x >= 4 && x <= 17) terrain = kTerrainMountain;
      if (y <= 3 && x >= 6 && x <= 13) terrain = kTerrainWater;
      if (y >= 11 && x >= 3 && x <= 9) terrain = kTerrainForest;
      map.setCell(x, y, terrain);
    }
  }
  map.set(WorldMap::kStartX, 3);
  map.set(WorldMap::kStartY, 7);
  auto point = [&map](int x, int y, std::vector<MapEntry> entries) {
    MapEvent p;
    p.set(MapEvent::kCellX, x);
    p.set(MapEvent::kCellY, y);
    p.entries = std::move(entries);
    map.events.push_back(std::move(p));
  };
  auto stagePoint = [](int stage, const char* name, int iconRow) {
    MapEntry e;
    e.set(MapEntry::kKind, 0);
    e.set(MapEntry::kIconRow, iconRow);
    e.set(MapEntry::kClearFlag, stage);
    e.set(MapEntry::kReenterable, 1);
    e.text(1) = Sjis(name);
    e.text(2) = Sjis("data\\stg4\\stage" + std::to_string(stage) + ".stg4");
    return e;
  };
  // The meadow asks as soon as the hero steps on it.
  point(6, 7, {stagePoint(1, "草原", 0)});
  // The cave stands on the road's mountain pass: until the meadow is cleared the point is not
  // there and the mountain blocks the way.
  map.setCell(11, 7, kTerrainMountain);
  MapEntry cave = stagePoint(2, "洞窟", 1);
  cave.set(MapEntry::kRequiredFlag, 1);
  point(11, 7, {cave});
  // The castle asks only when the player presses the decide key on it.
  MapEntry castle = stagePoint(3, "城", 2);
  castle.set(MapEntry::kConfirm, 1);
  point(16, 7, {castle});
  // The fortress at the road's end opens once the castle is cleared, whose flag brings the
  // hero to its gate; it too asks on the decide key.
  MapEntry fortress = stagePoint(4, "砦", 3);
  fortress.set(MapEntry::kRequiredFlag, 3);
  fortress.set(MapEntry::kConfirm, 1);
  point(17, 7, {fortress});
  return map;
}

bool writeWorldAndStages(const std::filesystem::path& folder, std::string& error) {
  using namespace records;
  std::error_code ec;
  std::filesystem::create_directories(folder / "data" / "stg4", ec);

  // The four stages of the world map.
  for (int i = 0; i < 4; ++i) {
    StageData stage = demoStage(i, 60 + 20 * i);
    std::string file = "stage" + std::to_string(i + 1) + ".stg4_000";
    if (!SaveStageFile(folder / "data" / "stg4" / file, stage)) {
      error = "cannot write " + file;
      return false;
    }
  }

  // The challenge world: a chain of two stages, "c01-1" and "c01-2".
  for (int n = 1; n <= 2; ++n) {
    std::string file = "c01-" + std::to_string(n) + ".stg4_000";
    StageData stage = challengeStage(n);
    if (!SaveStageFile(folder / "data" / "stg4" / file, stage)) {
      error = "cannot write " + file;
      return false;
    }
  }

  WorldMap map = demoWorldMap();
  if (!map.SaveToPath(folder / "data" / "WorldMap.dat")) {
    error = "cannot write data/WorldMap.dat";
    return false;
  }

  CommonPalette common;
  if (!common.SaveToPath(folder / "data" / "CommonPalette.cplt4")) {
    error = "cannot write data/CommonPalette.cplt4";
    return false;
  }
  return true;
}

}  // namespace kestrova::demo

#pragma once
// What the stage world asks of the parts built around it: scripting, hit judgement, shots and
// the scene. The world holds each by pointer; the defaults here do nothing (documented per
// call), so a world without scripts, hits or a scene still plays its physics.
#include <cstdint>
#include <string_view>

#include "records/definitions.h"
#include "records/stage_data.h"

namespace kestrova::stage {

class Stage;
struct Chara;
struct Item;
struct BlockCell;

// Triggers the world raises (a flow's trigger member).
enum Trigger : int {
  kTriggerAlways = 0,
  kTriggerDamage = 1,
  kTriggerImpact = 2,
  kTriggerDeath = 3,
  kTriggerTouchChara = 4,
  kTriggerTouchBlockChara = 5,
  kTriggerOnBlockChara = 6,
  kTriggerShot = 7,
  kTriggerItem = 8,
  kTriggerBlock = 9,
  kTriggerBlockSides = 10,
  kTriggerBlockLeft = 11,
  kTriggerBlockRight = 12,
  kTriggerBlockUpDown = 13,
  kTriggerBlockUp = 14,
  kTriggerBlockDown = 15,
  kTriggerRiddenByHero = 16,
  kTriggerRidden = 17,
  kTriggerDealtDamage = 18,
  kTriggerDealtImpact = 19,
  kTriggerAttackHit = 20,
  kTriggerStageStart = 21
};

// Scripting: flows, triggers and appearance conditions.
class StageScript {
 public:
  virtual ~StageScript() = default;
  // `SetStage` begins: the world is empty, the working stage restored and the settings read;
  // no character exists yet. Default: nothing.
  virtual void beginStage(Stage&) {}
  // A character was created (placed or summoned): set up its flows from its definition.
  // Default: nothing.
  virtual void setUpCharacter(Stage&, Chara&) {}
  // Starts the character's eligible flows of `trigger`. Default: nothing.
  virtual void fireTrigger(Stage&, Chara&, int /*trigger*/, Chara* /*source*/, int /*idFilter*/) {}
  // One sub-step of the character's running flows (with `dying`, only its death flows), including
  // deferred flow deletions and, for the hero, its deferred commands. The world checks the
  // character's delete request and HP afterwards. Default: nothing.
  virtual void runFlows(Stage&, Chara&, bool /*dying*/) {}
  // Once per frame: clears the per-frame start guards. Default: nothing.
  virtual void resetFrameFlags(Stage&, Chara&) {}
  // Appearance conditions (called only for objects that have any). Default: they hold.
  virtual bool charaAppears(Stage&, const Chara&) { return true; }
  virtual bool itemAppears(Stage&, const Item&) { return true; }
  virtual bool blockAppears(Stage&, const BlockCell&) { return true; }
  // Runs an item's command list on the character that takes it (the hero). Returns 0, 1 when
  // the stage ends or 2 when the hero dies. Default: nothing, 0.
  virtual int runItemCommands(Stage&, const records::ItemDef&, Chara& /*taker*/) { return 0; }
};

// Hit judgement between characters, shots and items. Results: 0 go on, 1 the stage ends,
// 2 the hero dies.
class StageHits {
 public:
  virtual ~StageHits() = default;
  // Body hits, shots against shots and shots against characters. Default: 0, nothing hit.
  virtual int groupContacts(Stage&) { return 0; }
  // The hero picking up items. Default: 0, nothing picked up.
  virtual int heroItems(Stage&) { return 0; }
  // The hero obtains an item (a floor item, a dying character's item). Default: 0, no effect.
  virtual int obtainItem(Stage&, const records::ItemDef&) { return 0; }
};

// Shots and swords: moved once per sub-step (`subStep` 1..N). Default: nothing (no shots).
class StageShots {
 public:
  virtual ~StageShots() = default;
  virtual void step(Stage&, int /*subStep*/) {}
};

// A stop of the whole game until the decide key is pressed or a time runs out (the scene's
// modal wait), asked for by a message, a picture or an effect.
struct ModalRequest {
  enum Kind : int { kMessage = 0, kPicture = 1, kEffect = 2 };
  int kind = kMessage;
  // False for a window or picture shown until the stage ends: the scene decides what ends it.
  bool modeSet = true;
  bool advanceKey = false;  // the decide key ends it, else the time
  int keyDelay = 0;         // frames before the decide key counts
  int time = 0;             // frames
  int message = -1;         // serial of the message window closed when the wait ends
  int picture = -1;         // serial of the picture removed when the wait ends
};

// The size of a text block in the message font.
struct TextExtent {
  int width = 0, height = 0;
};

// Requests to the scene that runs the world, and the replay's side of the input.
class StageEvents {
 public:
  virtual ~StageEvents() = default;
  // A sound-table entry: 0..16 the system sounds, 16 + n the project's sound n. Default:
  // nothing.
  virtual void playSound(int /*number*/) {}
  // The stage music at set-up; the scene knows what is playing and applies the keep rules.
  // Default: nothing.
  virtual void requestMusic(int /*piece*/, int /*parameter*/, bool /*freshEntry*/, bool /*keepMusic*/) {}
  // Replay recording starts with this seed: snapshot the game state a replay needs. Default:
  // nothing.
  virtual void replaySnapshot(uint32_t /*seed*/) {}
  // Replay playback: the next recorded frame's words; false at the end of the replay. Default:
  // false (there is no replay).
  virtual bool replayInput(uint16_t& /*direction*/, uint16_t& /*buttons*/) { return false; }
  // Live play while recording: this frame's words. Default: nothing.
  virtual void recordInput(uint16_t /*direction*/, uint16_t /*buttons*/) {}
  // When the stage takes over the hero's state: the carried properties replace the hero
  // placement's or the stage's values before the hero is created. Default: nothing carried.
  virtual void applyCarriedHeroState(records::StageData&, records::CharaDef& /*heroPlacement*/) {}
  // An effect animation (effect database entry) centred on a world position: a body hit's
  // effect. Default: nothing.
  virtual void spawnEffect(int /*effect*/, double /*centreX*/, double /*centreY*/) {}
  // A character effect started on a character: a shot's hit effect, a taken item's effect.
  // Default: nothing.
  virtual void charaEffect(Chara&, int /*effect*/) {}
  // A script starts character effect `effect` (0: ends the running one) with a mode (0 forward,
  // 1 reversed, 2 there and back) and a repeat switch. Default: `charaEffect` for an effect.
  virtual void startCharaEffect(Chara& chara, int effect, int /*mode*/, int /*repeat*/) {
    if (effect > 0) charaEffect(chara, effect);
  }
  // A script stops the whole stage for `frames` frames (the stage's wait state). Default:
  // nothing.
  virtual void gameWait(int /*frames*/) {}
  // A script stops the game: the world finishes the current sub-step and holds (see
  // `Stage::holdRequest`). Default: nothing (the game goes on).
  virtual void modalWait(const ModalRequest&) {}
  // The program is closing (its window was closed): scripts open no more message windows.
  // Default: false.
  virtual bool aborting() const { return false; }
  // The text block of a message in the message font (before the window's 1-dot margins).
  // Default: 16 dots a character, double-byte or not, and 16 a line, as the second font.
  virtual TextExtent measureText(std::string_view sjis);
  // The size of the image of picture-database entry `entry`; false when it cannot be read.
  // Default: false.
  virtual bool pictureSize(int /*entry*/, int& /*width*/, int& /*height*/) { return false; }
  // A log text of the world ("Dead 1", "In SetStage ..."). Default: the report log.
  virtual void log(std::string_view text);
};

}  // namespace kestrova::stage

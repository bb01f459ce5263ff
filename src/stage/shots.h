#pragma once
// Shots and swords: firing a pattern of shots in formations, starting a sword on its owner, and
// moving both once per sub-step.
//
//   ShotPattern pattern = ShotPattern::from(command.shot);   // once, when the flow is set up
//   fireShots(stage, shooter, pattern);                      // the shot command, once a frame
//   startSword(stage, owner, pattern, database.swordTypes[pattern.swordType]);
//
// The world moves the shots through its `StageShots` hook (`ShotSystem`, its default).
#include <array>
#include <cstdint>

#include "stage/chara.h"
#include "stage/stage_hooks.h"

namespace kestrova::records {
class cEdShot;
struct SwordType;
}  // namespace kestrova::records

namespace kestrova::stage {

class Stage;

// Direction codes of a pattern.
enum ShotDirection : int {
  kShotForward = 0,
  kShotBackward = 1,
  kShotLeft = 2,
  kShotRight = 3,
  kShotForwardVertical = 4,  // down when facing right, else up
  kShotBackwardVertical = 5,
  kShotUp = 6,
  kShotDown = 7,
  kShotUpLeft = 8,
  kShotDownLeft = 9,
  kShotUpRight = 10,
  kShotDownRight = 11,
  kShotInput = 12,  // the direction held on input device 0
};

enum Formation : int {
  kFormationLine = 0,       // "直進A"
  kFormationColumn = 1,     // "直進B"
  kFormationSpread = 2,     // "拡散"
  kFormationLightning = 3,  // "落雷"
  kFormationExplosion = 4,  // "爆発"
  kFormationEncircle = 5,   // "包囲"
};

enum ShotMoveType : int {
  kMoveStraight = 0,
  kMoveAimHero = 1,
  kMoveAimNearest = 2,
  kMoveAimTarget = 3,
  kMoveHomeHero = 4,
  kMoveHomeNearest = 5,
  kMoveHomeTarget = 6,
  kMoveHomeNearestAgain = 7,
  kMoveWave = 8,
  kMoveFall = 9,
};

// Who a pattern aims at, and what "落雷" and "包囲" line up with.
enum ShotAim : int { kAimOff = 0, kAimHero = 1, kAimTarget = 2 };
enum ShotReference : int { kReferenceTarget = 0, kReferenceHero = 1, kReferenceShooter = 2 };

// The firing parameters of a shot or sword command, copied out of its shot record. Counts and
// distances are the record's own units (hbl, tenths of a dot per frame, tenths of a second).
struct ShotPattern {
  int count = 1;                             // shots per formation
  int formation = kFormationLine;            //
  std::array<int, 3> formationValues{};      // by formation: gap, angle, lines, line gap, radius
  int angledPlacement = 0;                   // lines and spreads are laid around a turned direction
  int direction = kShotForward;              //
  int aim = kAimOff;                         //
  int targetSlot = 0;                        // 0..3: the shooter's target slot "ターゲット" means
  int angle = 0, anglePerClone = 0;          // degrees
  int reference = kReferenceTarget;          // "落雷" and "包囲"
  int spread = 0;                            // random degrees either way
  int mirrorAngle = 0;                       // 360 - angle for a right-facing shooter
  int clones = 0;                            // formations fired beside the first
  int offsetX = 0, offsetXPerClone = 0;      // dots
  int offsetY = 0, offsetYPerClone = 0;      //
  int mirrorOffsetX = 0, mirrorOffsetY = 0;  // negated for a right-facing shooter
  int graphic = 0, layer = 0, hidden = 0, scale = 1;
  int group = 0;
  int scrollSync = 0;  // carried by the auto-scroll
  int credit = 0, creditParameter = 0;
  int moveType = kMoveStraight;
  std::array<int, 3> moveValues{};
  int speed = 0, speedPerClone = 0;  // tenths of a dot per frame
  int accelerationOn = 0;
  int acceleration = 0, accelerationPerClone = 0;          // tenths of a dot per frame, per second
  int rangeOn = 0, range = 0, rangePerClone = 0;           // hbl
  int rangeStops = 0;                                      // stop where the range ends instead of vanishing
  int lifetimeOn = 0, lifetime = 0, lifetimePerClone = 0;  // tenths of a second
  int passesBlocks = 0;
  int vanishesOnHit = 0, piercesCharas = 0, piercesBlockCharas = 0;
  int shootable = 0, strength = 0;
  int power = 0, impact = 0;
  int hitEffect = 0;
  int itemSource = 0, itemEntry = 0;
  int swordType = 0;
  int animation = 0;

  static ShotPattern from(const records::cEdShot& shot);
};

// Live shots and swords a stage keeps at most; firing beyond it creates nothing.
inline constexpr size_t kMaxShots = 1 << 14;

// Fires `pattern` from `shooter`: every clone's formation. Returns the number of shots made.
int fireShots(Stage& stage, Chara& shooter, const ShotPattern& pattern);
// The same from the stored record.
int fireShots(Stage& stage, Chara& shooter, const records::cEdShot& shot);
// Starts a sword of `type` on `owner`, with the group, layer, power, impact and hit settings of
// `pattern`. Null when the type has no frames or the shot list is full.
Shot* startSword(Stage& stage, Chara& owner, const ShotPattern& pattern, const records::SwordType& type);

// What a summon command makes: blocks, characters or items of a palette entry, one at each
// place of the pattern's formation (clones included).
enum SummonKind : int { kSummonBlock = 0, kSummonChara = 1, kSummonItem = 2 };
enum SummonBlockMode : int { kSummonPlace = 0, kSummonClear = 1, kSummonToggle = 2 };
enum SummonGroup : int { kGroupOfEntry = 0, kGroupOfSummoner = 1, kGroupByNumber = 2 };
struct SummonRequest {
  int kind = kSummonChara;
  int source = 1;  // records::kLinkCommon or kLinkStage
  int entry = 0;
  int blockMode = kSummonPlace;
  int groupChoice = kGroupOfEntry;  // characters: whose group they join
  int lifetimeTenths = 0;           // characters and items: 0 endless
};
// Summons from `summoner` by `pattern` (formation, count, clones, offsets). The characters made
// are appended to `made` when given. Returns the number of objects made or changed.
int summon(Stage& stage, Chara& summoner, const ShotPattern& pattern, const SummonRequest& request,
           std::vector<Chara*>* made = nullptr);

// One sub-step of a shot's or sword's own motion; true when it is finished.
bool updateShot(Stage& stage, Shot& shot);
// Gravity and the vertical and horizontal move of a projectile after `updateShot`.
void moveShot(Stage& stage, Shot& shot);
// Whether a projectile touches a cell that is solid for its group.
bool shotHitsBlock(Stage& stage, const Shot& shot);

// The world's shot pass: update, move, deletion areas and blocks, in list order.
class ShotSystem : public StageShots {
 public:
  void step(Stage& stage, int subStep) override;
};

}  // namespace kestrova::stage

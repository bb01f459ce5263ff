/*
 * Gives two views of one Stage: a 64-bit fingerprint for comparing runs and a JSON summary for
 * reading. The fingerprint walks the stage in a fixed order and feeds its values to a single
 * Hasher, with helpers for characters, shots, items, block cells and scroll axes. The summary
 * picks out a few fields, leaves out removed objects, and ends with the fingerprint of the same
 * state. Both take the stage by const reference, so dumping a frame does not alter it through
 * them. Changing the order or the set of hashed fields changes the hashes, so they compare only
 * between builds that agree on both.
 */
#include "stage/state_dump.h"

#include <bit>
#include <cstdio>
#include <type_traits>

#include "platform/text.h"
#include "stage/stage.h"

namespace kestrova::stage {

namespace {

// FNV-1a over the values as they are fed; doubles by their bit patterns, so that -0.0 and 0.0
// (or two NaNs) are told apart exactly as the state differs.
class Hasher {
 public:
  // Each byte is mixed in by XOR before the multiplication, which is what makes this the 1a
  // variant. The result depends on byte order in memory, so multi-byte values hash alike only on
  // machines of the same endianness.
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
      h_ ^= p[i];
      h_ *= 0x100000001b3ull;
    }
  }
  // Chooses the encoding by type at compile time. Box and HitBox are fed member by member rather
  // than as raw memory, which keeps padding bytes, whose content is not defined, out of the hash.
  template <typename T>
  Hasher& operator<<(const T& v) {
    if constexpr (std::is_same_v<T, double>) {
      const uint64_t bits = std::bit_cast<uint64_t>(v);
      bytes(&bits, sizeof bits);
    } else if constexpr (std::is_same_v<T, Box>) {
      *this << v.left << v.top << v.right << v.bottom;
    } else if constexpr (std::is_same_v<T, HitBox>) {
      *this << v.offsetX << v.offsetY << v.width << v.height << v.box;
    } else if constexpr (std::is_same_v<T, std::string>) {
      // The length goes first so that neighbouring strings cannot run together: "ab" then "c"
      // would otherwise feed the same bytes as "a" then "bc".
      const uint64_t n = v.size();
      bytes(&n, sizeof n);
      bytes(v.data(), v.size());
    } else {
      // A type without its own branch, such as a pointer, a float or an enum, stops the build here
      // instead of being hashed in some accidental way.
      static_assert(std::is_integral_v<T>);
      // Integers are widened to 64 bits, so a bool true, a char 1 and an int 1 feed the same eight
      // bytes, and a field can change its integer width without changing the hash.
      const int64_t wide = static_cast<int64_t>(v);
      bytes(&wide, sizeof wide);
    }
    return *this;
  }
  uint64_t value() const { return h_; }

 private:
  // The starting value of 64-bit FNV-1a; value() returns it unchanged if nothing was fed.
  uint64_t h_ = 0xcbf29ce484222325ull;
};

// The order of the fields is part of the result: swapping two of them gives another hash for the
// same character. A new field that affects play has to be added here, or runs that differ only in
// it will look equal.
void hashChara(Hasher& h, const Chara& c) {
  h << c.serial << c.lifetime << c.direction << c.previousDirection << c.kind << c.inputDevice << c.group
    << c.placement << c.cloneValue;
  for (int32_t v : c.variables) h << v;
  h << c.x << c.y << c.right << c.bottom << c.cellLeft << c.cellTop << c.cellRight << c.cellBottom;
  h << c.previousX << c.previousY << c.previousRight << c.previousBottom;
  h << c.width << c.height << c.baseWidth << c.baseHeight << c.scale;
  for (int v : c.sizeOffsets) h << v;
  for (int v : c.baseSizeOffsets) h << v;
  h << c.dx << c.vy << c.inertiaX << c.inertiaY << c.friction << c.frictionOnX << c.frictionOnY;
  h << c.impulseX << c.impulseY << c.previousImpulseY << c.flying << c.scrollSync << c.knockedBack;
  h << c.contactLeft << c.contactRight << c.contactUp << c.contactDown;
  h << c.floorCell << c.currentCell << c.previousCell << c.airCount << c.falling;
  h << c.jumping << c.jumpCut << c.jumpAllowed << c.jumpBlocked << c.jumpStarted << c.jumpFinished
    << c.jumpRan << c.jumpCount;
  h << c.stopped << c.riding << c.ridden << c.riddenBox << c.pushedAside << c.lastHitSide << c.animation
    << c.animationMarked;
  h << c.hp << c.maxHp << c.sp << c.maxSp << c.id << c.mark << c.sightRange << c.bodyPower << c.bodyImpact
    << c.defence << c.impactResistance << c.stopEase << c.scoreValue << c.z << c.transparent
    << c.fixedDirection;
  h << c.hitInvincibility << c.invincibleTime << c.invincibleMode << c.hidden << c.dead << c.deleteRequest
    << c.directionInputOff << c.buttonInputOff << c.frameCounters[0] << c.frameCounters[1];
  // The count precedes the entries, so an entry moving from the end of one list to the start of
  // the next still changes what is fed.
  h << c.rehits.size();
  for (const auto& r : c.rehits) h << r.attacker << r.steps;
  h << c.touching.size();
  for (const auto& t : c.touching) h << t.partner << t.seen;
  h << c.itemsTouching.size();
  for (int s : c.itemsTouching) h << s;
  h << c.hpBar.frames << c.hpBar.length << c.hpBar.change << c.spBar.frames << c.spBar.length
    << c.spBar.change;
  h << c.creditParent << c.creditParameter;
  h << c.exists << c.onScreen << c.inRange << c.active << c.wasActive << c.appeared << c.rangeX << c.rangeY
    << c.blockChara << c.layer << c.screenX << c.screenY;
  h << c.body << c.contactBox << c.shotBox << c.itemBox;
  h << c.parent << c.children.size();
  for (int s : c.children) h << s;
  for (int t : c.targets) h << t;
  h << c.speedSteps << c.pushSteps << c.speedFactor << c.pushSpeed << c.floorItemCooldown
    << c.previousFloorCell << c.subStepCount << c.carriedStatuses[0] << c.carriedStatuses[1] << c.carriedItem
    << c.carriedItemSerial << c.removed;
}

// A shot carries a whole character as its base, which is hashed first; the shot's own fields
// follow, including some with the same name as one in the base, such as lifetime and animation.
void hashShot(Hasher& h, const Shot& s) {
  hashChara(h, s.base);
  h << s.projectile << s.owner << s.side << s.credit << s.creditParameter << s.power << s.impact
    << s.hitEffect << s.itemSource << s.itemEntry << s.passesBlocks << s.vanishesOnHit << s.piercesCharas
    << s.piercesBlockCharas << s.shootable << s.strength << s.spent << s.clone << s.target;
  h << s.hitList.size();
  for (int serial : s.hitList) h << serial;
  h << s.velX << s.velY << s.speed << s.moveType << s.moveValues[0] << s.moveValues[1] << s.moveValues[2]
    << s.steps << s.changeStep << s.homingStart << s.homingEnd << s.steeringDone;
  h << s.hasLifetime << s.lifetime << s.hasRange << s.range << s.rangeStops << s.hasAcceleration
    << s.acceleration << s.accelX << s.accelY;
  h << s.waveStarted << s.waveAmplitude << s.waveSpeed << s.wavePhase << s.waveAcrossX << s.waveAcrossY;
  h << s.hidden << s.layer << s.graphic << s.animation << s.swordType << s.swordFrame << s.frameTime
    << s.removed;
}

void hashItem(Hasher& h, const Item& it) {
  h << it.serial << it.placement << it.lifetime << it.x << it.y << it.width << it.height << it.scale
    << it.body << it.taken << it.exists << it.onScreen << it.appeared << it.pickupMode << it.removed;
}

// The index is fed with the content, so the same change made to a different cell gives a different
// hash. Of the definition only its presence counts, because an address can vary from run to run
// while the state is the same.
void hashCell(Hasher& h, int index, const BlockCell& c) {
  h << index << c.effectValue << c.pattern << c.bitmap << c.mark << c.itemEntry << c.counter << c.kind
    << c.passGroup << c.effect << c.itemSource << c.graphicSource << c.layer << c.hidden << c.markShown
    << c.conditionMode << c.conditionLatch << c.hasConditions << c.appeared << (c.definition != nullptr);
}

void hashAxis(Hasher& h, const ScrollAxis& a) {
  h << a.position << a.atLimit << a.lower << a.upper << a.speed << a.autoScroll;
}

// JSON strings have to be UTF-8; with its default settings nlohmann's dump() throws on other
// bytes, so the Shift-JIS names are converted first.
std::string utf8(const std::string& sjis) {
  return text::sjisToUtf8(sjis);
}

}  // namespace

// Objects marked as removed but still in their lists are hashed too, so two runs can differ here
// while the JSON lists look the same.
uint64_t stateHash(const Stage& stage) {
  Hasher h;
  h << stage.frameCount << stage.subStep << stage.subStepTotal << stage.score << stage.timeLeft
    << stage.noTimeLimit << stage.playFrames << stage.playHundredths << stage.stageEndRequest
    << stage.hpChangePending << stage.nextStageNumber << stage.nextStagePath << stage.serialCounter
    << stage.carriedItemCounter << stage.itemSerialCounter << stage.keyReleaseLatch << stage.random.state();
  hashAxis(h, stage.scrollX);
  hashAxis(h, stage.scrollY);
  h << stage.heroes.size();
  // The list elements are dereferenced: the hash covers the objects, not their addresses.
  for (const auto& c : stage.heroes) hashChara(h, *c);
  h << stage.charas.size();
  for (const auto& c : stage.charas) hashChara(h, *c);
  h << stage.items.size();
  for (const auto& it : stage.items) hashItem(h, *it);
  h << stage.shots.size();
  for (const auto& s : stage.shots) hashShot(h, *s);
  // Groups hold pointers, so each member is represented by its serial. The order inside a group
  // counts as well as who belongs to it.
  for (const auto& group : stage.groups) {
    h << group.size();
    for (const Chara* c : group) h << c->serial;
  }
  // Only the cells the block map reports as changed are fed, so the cost follows the number of
  // changes and not the size of the map.
  h << stage.blocks.changedCells().size();
  for (int index : stage.blocks.changedCells()) hashCell(h, index, stage.blocks.cell(index));
  h << stage.variables.size();
  for (int32_t v : stage.variables) h << v;
  return h.value();
}

std::string hashText(uint64_t hash) {
  // Sixteen digits and the terminating zero. The format pads with zeros, so 255 becomes
  // "00000000000000ff" and the texts all have the same length.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
  return buffer;
}

// The ordered JSON type keeps keys in the order they are assigned, so the order of the statements
// below is the order of the output.
nlohmann::ordered_json stateJson(const Stage& stage) {
  using Json = nlohmann::ordered_json;
  Json j;
  j["stage_frame"] = stage.frameCount;
  j["substeps"] = stage.settings.subSteps;
  j["score"] = stage.score;
  j["time"] = stage.noTimeLimit ? Json(nullptr) : Json(stage.timeLeft);
  j["scroll"] = Json::array({stage.scrollX.position, stage.scrollY.position});
  // Without a hero the key is still written, as null, so a reader can rely on its presence.
  if (stage.hasHero()) {
    const Chara& h = stage.hero();
    Json hero;
    hero["serial"] = h.serial;
    hero["x"] = h.x;
    hero["y"] = h.y;
    hero["width"] = h.width;
    hero["height"] = h.height;
    hero["vy"] = h.vy;
    hero["hp"] = h.hp;
    hero["max_hp"] = h.maxHp;
    hero["direction"] = h.direction;
    hero["alive"] = !h.dead;
    hero["flying"] = h.flying != kFlyingOff;
    hero["jumping"] = h.jumping != 0;
    hero["floor"] = stage.standing(h);
    j["hero"] = std::move(hero);
  } else {
    j["hero"] = nullptr;
  }
  Json charas = Json::array();
  for (const auto& p : stage.charas) {
    const Chara& c = *p;
    // Removed characters may still sit in the list; the summary passes over them, as it does for
    // items and shots below.
    if (c.removed) continue;
    Json e;
    e["serial"] = c.serial;
    e["name"] = utf8(c.profile.name);
    e["x"] = c.x;
    e["y"] = c.y;
    e["width"] = c.width;
    e["height"] = c.height;
    e["hp"] = c.hp;
    e["direction"] = c.direction;
    e["block_character"] = c.blockChara != 0;
    charas.push_back(std::move(e));
  }
  j["characters"] = std::move(charas);
  Json items = Json::array();
  for (const auto& p : stage.items) {
    const Item& it = *p;
    if (it.removed) continue;
    Json e;
    e["serial"] = it.serial;
    // An item without a definition gets an empty name instead of a null dereference.
    e["name"] = it.definition ? utf8(it.definition->text(1)) : std::string();
    e["x"] = it.x;
    e["y"] = it.y;
    e["taken"] = it.taken != 0;
    items.push_back(std::move(e));
  }
  j["items"] = std::move(items);
  Json shots = Json::array();
  for (const auto& p : stage.shots) {
    const Shot& s = *p;
    if (s.removed) continue;
    Json e;
    e["x"] = s.base.x;
    e["y"] = s.base.y;
    e["width"] = s.base.width;
    e["height"] = s.base.height;
    // Side 0 is the hero's; any other value is reported as "other".
    e["side"] = s.side == 0 ? "hero" : "other";
    e["sword"] = s.projectile == 0;
    e["group"] = s.base.group;
    e["owner"] = s.owner;
    shots.push_back(std::move(e));
  }
  j["shots"] = std::move(shots);
  // Only variables that are not zero are written, keyed by their index as text: values 0, 5, 0
  // give {"1": 5}. With none set the object is empty.
  Json variables = Json::object();
  for (size_t i = 0; i < stage.variables.size(); ++i)
    if (stage.variables[i] != 0) variables[std::to_string(i)] = stage.variables[i];
  j["variables"] = std::move(variables);
  // Computed from the stage and not from the JSON above, so it also reveals differences in fields
  // the summary leaves out.
  j["hash"] = hashText(stateHash(stage));
  return j;
}

}  // namespace kestrova::stage

/*
 * Builds sample databases and system data in memory and writes them out as a project folder. The
 * Make helpers fill single records from UTF-8 text converted to Shift-JIS, and SampleDatabase
 * appends such records to the lists of EmptyDatabase. WriteProjectFiles then stores the ten lists
 * and the system record, turning each stored name into a real path with StoredPath.
 */
#include "records/fixture_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace kestrova::records {

std::string Sjis(std::string_view utf8) {
  return text::utf8ToSjis(utf8);
}

Anime MakeAnime(std::string_view name, std::initializer_list<AnimeFrame> frames) {
  Anime anime;
  anime.name = Sjis(name);
  anime.frames = frames;
  return anime;
}

AnimeSet MakeAnimeSet(std::string_view name, std::vector<Anime> animations, int32_t flyingOffset) {
  AnimeSet set;
  set.name = Sjis(name);
  set.animations = std::move(animations);
  set.flyingOffset = flyingOffset;
  return set;
}

Effect MakeEffect(std::string_view name, std::string_view bitmap, int32_t width, int32_t height,
                  std::initializer_list<EffectFrame> frames) {
  Effect effect;
  effect.name = Sjis(name);
  effect.bitmapFile = Sjis(bitmap);
  effect.patternWidth = width;
  effect.patternHeight = height;
  effect.frames = frames;
  return effect;
}

Picture MakePicture(std::string_view name, std::string_view file) {
  Picture picture;
  picture.name = Sjis(name);
  picture.bitmapFile = Sjis(file);
  return picture;
}

Sound MakeSound(std::string_view name, std::string_view file) {
  Sound sound;
  sound.name = Sjis(name);
  sound.wavFile = Sjis(file);
  return sound;
}

Bgm MakeBgm(std::string_view name, std::string_view file, int32_t volume) {
  Bgm bgm;
  bgm.name = Sjis(name);
  bgm.musicFile = Sjis(file);
  bgm.volume = volume;
  return bgm;
}

// Each of the ten lists starts with one default entry, so the first entry a caller adds gets index
// 1.
ProjectDatabase EmptyDatabase() {
  ProjectDatabase db;
  // Entry 0 of every database is the fixed empty entry.
  db.animeSets.emplace_back();
  db.animes.emplace_back();
  db.charaBitmaps.emplace_back();
  db.swordTypes.emplace_back();
  db.effects.emplace_back();
  db.charaEffects.emplace_back();
  db.screenEffects.emplace_back();
  db.pictures.emplace_back();
  db.sounds.emplace_back();
  db.bgms.emplace_back();
  return db;
}

// Indexes follow the order of the pushes: the hero's animation set is 1 and the enemy's is 2.
// Reordering them changes what a reference by number points to.
ProjectDatabase SampleDatabase() {
  ProjectDatabase db = EmptyDatabase();

  Anime walk = MakeAnime("歩き", {{0, 2, 0}, {1, 2, 1}, {2, 3, 0}});
  walk.value1 = 3;
  walk.value2 = -1;
  // Neither 300 nor the -1 above fits an unsigned byte, so a member stored too narrowly would come
  // back changed.
  walk.value3 = 300;
  Anime stand = MakeAnime("立ち", {{4, 10, 0}});
  AnimeSet hero = MakeAnimeSet(
      "主人公", {stand, walk, MakeAnime("飛行", {{5, 1, 1}}), MakeAnime("飛行移動", {{6, 1, 0}})}, 8);
  hero.invincibleOffset = 16;
  hero.blockCharaOffset = 32;
  db.animeSets.push_back(hero);
  db.animeSets.push_back(MakeAnimeSet("敵", {stand, walk, stand, walk}));
  db.animes.push_back(stand);
  db.animes.push_back(walk);

  BmpCharaExc bitmap;
  bitmap.value1 = 1;
  bitmap.value2 = 2;
  bitmap.value3 = 3;
  bitmap.name = Sjis("ボス");
  bitmap.bitmapFile = Sjis("bmp\\Boss.bmp");
  db.charaBitmaps.push_back(bitmap);

  SwordType sword;
  sword.value1 = 7;
  sword.name = Sjis("剣");
  // These paths are plain ASCII, whose bytes are the same in Shift-JIS, so they can skip the
  // conversion.
  sword.file1 = "bmp\\Sword1.bmp";
  sword.file2 = "bmp\\Sword2.bmp";
  for (int f = 0; f < 3; ++f) {
    SwordFrame frame;
    // Gives 30 different non-zero values: frame 0 holds 1 to 10, frame 1 holds 11 to 20 and frame
    // 2 holds 21 to 30.
    for (int i = 0; i < 10; ++i) frame.values[i] = f * 10 + i + 1;
    sword.frames.push_back(frame);
  }
  db.swordTypes.push_back(sword);

  Effect explosion = MakeEffect("爆発", "bmp\\Effect.bmp", 64, 48, {{0, 1}, {1, 1}, {2, 2}});
  explosion.value1 = 5;
  explosion.value4 = 9;
  db.effects.push_back(explosion);

  db.charaEffects.push_back(MakeEffectKind<CharaEffect>("波", 4, {5, 0, 32, 2, 3}));
  db.charaEffects.push_back(MakeEffectKind<CharaEffect>("円", 10, {5, 32, 0, 4, 0}));
  db.screenEffects.push_back(MakeEffectKind<ScreenEffect>("波（横）", 6, {10, 0, 640, 4, 12}));
  db.screenEffects.push_back(MakeEffectKind<ScreenEffect>("円", 10, {10, 640, 0, 16, 0}));

  Picture picture = MakePicture("タイトル", "bmp\\Title.bmp");
  picture.value1 = 4;
  db.pictures.push_back(picture);
  Sound jump = MakeSound("ジャンプ", "wave\\Jump.wav");
  jump.value1 = 6;
  db.sounds.push_back(jump);
  Bgm stage = MakeBgm("ステージ", "bgm\\Stage.ogg", 80);
  stage.value1 = 2;
  db.bgms.push_back(stage);
  db.bgms.push_back(MakeBgm("ボス", "bgm\\Boss.mid"));
  // Runs after the last push, so that it works on the complete lists.
  BuildFrameTables(db);
  return db;
}

SystemData SampleSystem() {
  SystemData s;
  // Every registered member gets a distinct non-zero value, so a member read from the wrong
  // place shows.
  const FieldTable& table = s.Table();
  int32_t next = 1;
  for (const FieldBinding& field : table.fields()) {
    auto* bytes = static_cast<uint8_t*>(field.address(s));
    // A field can be an array, and each element takes the next number: if the first field has
    // three elements they get 1, 2 and 3, and the next field starts at 4.
    for (int32_t i = 0; i < field.count; ++i) {
      int32_t value = next++;
      // Copies the low bytes of the number, which come first on a little-endian machine: 258 in a
      // two-byte member is stored as 2, 1. A member must not be wider than four bytes, or the copy
      // would read past `value`.
      std::memcpy(bytes + static_cast<size_t>(i) * static_cast<size_t>(field.size), &value,
                  static_cast<size_t>(field.size));
    }
  }
  // The named members are set after the numbering loop, so that it cannot overwrite them.
  s.title = Sjis("ケストロヴァの冒険");
  s.carriedProperties.assign(25, 0);
  s.carriedProperties[3] = 1;
  s.lostOnMiss.assign(25, 1);
  const char* items[] = {"前回スコア", "スコア", "残り人数", "時間", "HP"};
  for (int i = 0; i < 5; ++i) {
    StatusItem item;
    // Numbers run on across the items: the first holds 0 to 5 and the last 24 to 29.
    for (int j = 0; j < 6; ++j) item.values[j] = i * 6 + j;
    item.text = Sjis(items[i]);
    s.statusItems.push_back(item);
  }
  s.initialLives = {3, 5, 1};
  s.infiniteLives = {0, 0, 1};
  for (auto& ranking : s.rankings) {
    ranking.enabled = 1;
    ranking.genres = {1, 1, 0, 1, 0};
  }
  for (int i = 0; i < 29; ++i) s.systemTexts.push_back(Sjis("テキスト" + std::to_string(i)));
  // Replaces one of the 29 numbered texts with one that contains a line break.
  s.systemTexts[5] = Sjis("一行目\n二行目");
  // Indexes 0, 4, 8, 12 and 16 take the first branch; the others get a numbered path such as
  // wave\System1.wav.
  for (int i = 0; i < 17; ++i)
    s.systemSounds.push_back(i % 4 == 0 ? "" : "wave\\System" + std::to_string(i) + ".wav");
  s.screenMusic = {1, 2, 0, 1};
  s.screenMusicOn = {1, 1, 0, 1};
  const char* title[] = {"はじめから", "つづきから", "チャレンジ", "フリー",
                         "リプレイ",   "オプション", "終了"};
  for (const char* label : title)
    s.titleMenu.push_back([&] {
      MenuEntry e;
      e.visible = 1;
      e.label = Sjis(label);
      return e;
    }());
  const char* map[] = {"セーブ", "ロード", "ステータス", "タイトルへ"};
  for (const char* label : map)
    s.mapMenu.push_back([&] {
      MenuEntry e;
      e.visible = 1;
      e.label = Sjis(label);
      return e;
    }());
  for (int i = 0; i < 6; ++i) {
    MenuEntry e;
    // The comparison yields 1 or 0, so the fourth of the six entries is the only hidden one.
    e.visible = i != 3;
    e.label = Sjis("設定" + std::to_string(i));
    s.optionMenu.push_back(e);
  }
  s.rankingModeTexts = {Sjis("毎回入力"), Sjis("前回の名前"), Sjis("固定"), Sjis("入力しない")};
  s.iniKeys[8].defaultText = "data\\stg4\\Test.stg4_001";
  return s;
}

// Stored names use backslashes, which are ordinary characters in a path outside Windows. With
// forward slashes "data\System.dat" becomes the file System.dat in the folder data under `root`.
std::filesystem::path StoredPath(const std::filesystem::path& root, std::string_view stored) {
  std::string relative(stored);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return root / relative;
}

// The first failed write ends the chain: later databases and the system file are not written,
// while files already stored remain. The list order must match DatabaseFileNames(), which
// LoadProjectFiles indexes in the same way.
bool WriteProjectFiles(const std::filesystem::path& root, const ProjectDatabase& db, const SystemData& system,
                       uint32_t version) {
  const auto& names = DatabaseFileNames();
  auto at = [&](int i) { return StoredPath(root, names[static_cast<size_t>(i)]); };
  bool ok =
      WriteDatabaseFile(at(0), db.animeSets, version) && WriteDatabaseFile(at(1), db.animes, version) &&
      WriteDatabaseFile(at(2), db.charaBitmaps, version) &&
      WriteDatabaseFile(at(3), db.swordTypes, version) && WriteDatabaseFile(at(4), db.effects, version) &&
      WriteDatabaseFile(at(5), db.charaEffects, version) &&
      WriteDatabaseFile(at(6), db.screenEffects, version) && WriteDatabaseFile(at(7), db.pictures, version) &&
      WriteDatabaseFile(at(8), db.sounds, version) && WriteDatabaseFile(at(9), db.bgms, version);
  // `system` is const, so the save is made from a copy.
  SystemData copy = system;
  return ok && copy.SaveToPath(StoredPath(root, kSystemFileName), version);
}

}  // namespace kestrova::records

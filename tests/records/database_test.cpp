/*
 * Tests the project's database files and the system file, from single entries up to a whole
 * project folder. Entries are saved in the layout of a chosen version and loaded again, which
 * shows what older files lack and which defaults stand in. The project tests write a sample
 * project into a temporary folder, damage files there, and check the message, the report log and
 * that the target stays untouched. The last tests cut files short and overwrite integers to see
 * that loading survives. Serialization has to be initialised before any of this.
 */
#include "records/database.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "platform/files.h"
#include "records/fixture_builder.h"
#include "records/system_data.h"

namespace kestrova::records {
namespace {

using testing::TempDir;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

// Sends entries through a file of the given version and returns what loading makes of them. The
// check inside does not stop the test, because a fatal one needs a function returning void;
// callers then index into whatever was loaded.
template <typename T>
std::vector<T> readBack(const std::vector<T>& entries, uint32_t version, std::string* error = nullptr) {
  DatabaseFile<T> out;
  out.entries = entries;
  std::vector<uint8_t> bytes = out.SaveToBytes(version);
  DatabaseFile<T> in;
  EXPECT_TRUE(in.LoadFromBytes(bytes, error));
  return in.entries;
}

// Every file type written at 814, read and written again gives the same bytes.
TEST_F(DatabaseTest, EveryFileTypeRoundTripsByteForByte) {
  ProjectDatabase db = SampleDatabase();
  SystemData system = SampleSystem();
  // Takes the base type, so database files and the system file share it. Comparing a second save
  // with the first covers members that no line here names.
  auto roundTrip = [](DataRecord& written, DataRecord& fresh) {
    std::vector<uint8_t> bytes = written.SaveToBytes();
    std::string error;
    EXPECT_TRUE(fresh.LoadFromBytes(bytes, &error)) << error;
    EXPECT_EQ(fresh.SaveToBytes(), bytes);
  };
  // The element type is taken from the list itself, so one lambda serves all the tables.
  auto check = [&](auto& list) {
    using File = DatabaseFile<typename std::decay_t<decltype(list)>::value_type>;
    File written, fresh;
    written.entries = list;
    roundTrip(written, fresh);
    EXPECT_EQ(fresh.entries.size(), list.size());
  };
  check(db.animeSets);
  check(db.animes);
  check(db.charaBitmaps);
  check(db.swordTypes);
  check(db.effects);
  check(db.charaEffects);
  check(db.screenEffects);
  check(db.pictures);
  check(db.sounds);
  check(db.bgms);
  SystemData fresh;
  // Emptied so that loading has to size this list from the file instead of finding it prepared.
  fresh.initialLives.clear();
  roundTrip(system, fresh);
  EXPECT_EQ(fresh.title, system.title);
  EXPECT_EQ(fresh.systemTexts[5], Sjis("一行目\n二行目"));
  EXPECT_EQ(fresh.rankings[2].genres, (std::vector<uint8_t>{1, 1, 0, 1, 0}));
  EXPECT_EQ(fresh.iniKeys.size(), 10u);
}

// Volume is stored from 814 on. The same entry saved as 813 loses its 40 and gets the default,
// while the file name survives.
TEST_F(DatabaseTest, BgmBefore814KeepsTheDefaultVolume) {
  std::vector<Bgm> bgms = {MakeBgm("a", "bgm\\a.ogg", 40)};
  EXPECT_EQ(readBack(bgms, 814)[0].volume, 40);
  EXPECT_EQ(readBack(bgms, 813)[0].volume, kDefaultBgmVolume);
  EXPECT_EQ(readBack(bgms, 813)[0].musicFile, "bgm\\a.ogg");
}

// The first integer member of entries written by 151/152 editors is reset; 153 keeps it.
TEST_F(DatabaseTest, FirstMemberResetBelow153) {
  // 9 goes into each entry before saving. Versions 150 to 152 give back 0, and 153 is the first to
  // give back 9.
  const struct {
    uint32_t version;
    int32_t expected;
  } cases[] = {{150, 0}, {151, 0}, {152, 0}, {153, 9}, {814, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Sound sound = MakeSound("s", "wave\\s.wav");
    sound.value1 = 9;
    Picture picture = MakePicture("p", "bmp\\p.bmp");
    picture.value1 = 9;
    BmpCharaExc bitmap;
    bitmap.value1 = 9;
    Effect effect;
    effect.value1 = 9;
    Bgm bgm;
    bgm.value1 = 9;
    EXPECT_EQ(readBack(std::vector{sound}, c.version)[0].value1, c.expected);
    EXPECT_EQ(readBack(std::vector{picture}, c.version)[0].value1, c.expected);
    EXPECT_EQ(readBack(std::vector{bitmap}, c.version)[0].value1, c.version >= 152 ? c.expected : 0);
    EXPECT_EQ(readBack(std::vector{effect}, c.version)[0].value1, c.expected);
    EXPECT_EQ(readBack(std::vector{bgm}, c.version)[0].value1, c.expected);
    // Shows that the reset touches the one member and leaves the rest of the entry in place.
    EXPECT_EQ(readBack(std::vector{sound}, c.version)[0].wavFile, "wave\\s.wav");
  }
}

TEST_F(DatabaseTest, AnimeSetsBefore128HaveExactlyFourAnimations) {
  Anime a = MakeAnime("立ち", {{1, 1}});
  // 127 and 128 are the two sides of the change. At 127 two animations are filled up to four and
  // six are cut to four; from 128 on the number is kept. 118 also lies below 119, where the flying
  // offset begins.
  const struct {
    uint32_t version;
    size_t animations;
    size_t expected;
    bool renamed;
  } cases[] = {
      {127, 2, 4, true}, {127, 6, 4, true}, {118, 1, 4, true}, {128, 2, 2, false}, {814, 6, 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " with " << c.animations);
    AnimeSet set = MakeAnimeSet("set", std::vector<Anime>(c.animations, a), 5);
    std::vector<AnimeSet> read = readBack(std::vector{set}, c.version);
    // Fatal on purpose: the lines below index up to the fourth animation.
    ASSERT_EQ(read[0].animations.size(), c.expected);
    // Files below 119 do not give the offset back, so the 5 set above comes back as 0.
    EXPECT_EQ(read[0].flyingOffset, c.version >= 119 ? 5 : 0);
    EXPECT_EQ(read[0].animations[0].frames.size(), 1u);
    if (c.renamed) {
      EXPECT_EQ(read[0].animations[2].name, Sjis("飛行"));
      EXPECT_EQ(read[0].animations[3].name, Sjis("飛行移動"));
      // With two written, the fourth animation was never supplied: it has its fixed name but no
      // frames.
      if (c.animations == 2) {
        EXPECT_TRUE(read[0].animations[3].frames.empty());
      }
    }
  }
}

TEST_F(DatabaseTest, EffectParametersAddedAfter510GetDefaults) {
  // Each row gives a kind, the parameter that receives a default, and the value for either effect
  // type. Kind 10 differs in using index 3, and kind 2 is the control that gets no default.
  const struct {
    int32_t kind;
    size_t index;
    int32_t charaDefault;
    int32_t screenDefault;
  } cases[] = {{4, 4, 2, 0}, {5, 4, 2, 0}, {6, 4, 0, 8}, {7, 4, 0, 10}, {10, 3, 2, 8}, {2, 4, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto chara = MakeEffectKind<CharaEffect>("c", c.kind, {1, 2, 3, 0, 0});
    auto screen = MakeEffectKind<ScreenEffect>("s", c.kind, {1, 2, 3, 0, 0});
    EXPECT_EQ(readBack(std::vector{chara}, 510)[0].params[c.index], c.charaDefault);
    EXPECT_EQ(readBack(std::vector{screen}, 510)[0].params[c.index], c.screenDefault);
    // From 511 on the stored 0 is a real value, so no default may replace it.
    EXPECT_EQ(readBack(std::vector{chara}, 511)[0].params[c.index], 0);
    EXPECT_EQ(readBack(std::vector{screen}, 511)[0].params[c.index], 0);
  }
}

// Members three and four are indexes 2 and 3. At 137 index 2 comes back as 0, yet index 4 still
// holds 15: later values keep their places and do not move up into the gap.
TEST_F(DatabaseTest, SwordFramesBefore138LackMembersThreeAndFour) {
  SwordType sword = SampleDatabase().swordTypes[1];
  std::vector<SwordType> old = readBack(std::vector{sword}, 137);
  EXPECT_EQ(old[0].frames[1].values[1], 12);
  EXPECT_EQ(old[0].frames[1].values[2], 0);
  EXPECT_EQ(old[0].frames[1].values[4], 15);
  EXPECT_EQ(readBack(std::vector{sword}, 138)[0].frames[1].values[2], 13);
}

TEST_F(DatabaseTest, OldSystemFilesKeepDefaultsForWhatTheyLack) {
  SystemData sample = SampleSystem();
  // Several versions are the first to hold a member, such as 185, 191, 202, 501 and 515, each with
  // an older one before it. The changes at 204 and 808 fall between listed versions.
  const uint32_t versions[] = {113, 185, 186, 191, 202, 501, 515, 674, 813, 814};
  for (uint32_t version : versions) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes = sample.SaveToBytes(version);
    SystemData read;
    std::string error;
    ASSERT_TRUE(read.LoadFromBytes(bytes, &error)) << error;
    EXPECT_EQ(read.extraLifeStep, sample.extraLifeStep);
    EXPECT_EQ(read.title, sample.title);
    EXPECT_EQ(read.extraLifeSwitch, version >= 185 ? sample.extraLifeSwitch : 0);
    // Not all defaults are zero: the speed falls back to 16, and below 202 the four music switches
    // are on.
    EXPECT_EQ(read.colourCycleSpeed, version >= 515 ? sample.colourCycleSpeed : 16);
    EXPECT_EQ(read.keepImpulseOnBlockChara, version >= 808 ? sample.keepImpulseOnBlockChara : 0);
    // The fallback lists have fixed lengths too (25, 3 and 4 entries), so a missing section must
    // not leave them empty.
    EXPECT_EQ(read.lostOnMiss, version >= 501 ? sample.lostOnMiss : std::vector<uint8_t>(25, 0));
    EXPECT_EQ(read.infiniteLives, version >= 191 ? sample.infiniteLives : std::vector<int32_t>(3, 0));
    EXPECT_EQ(read.screenMusicOn, version >= 202 ? sample.screenMusicOn : std::vector<uint8_t>(4, 1));
    EXPECT_EQ(read.rankingModeTexts.size(), 4u);
    EXPECT_EQ(read.statusItems[1].values[3], version >= 204 ? 9 : 0);
    EXPECT_EQ(read.optionMenu.size(), 6u);
    EXPECT_EQ(read.iniKeys[1].name, "WindowMode");
    // Written again, the file has the current layout.
    std::vector<uint8_t> again = read.SaveToBytes();
    // Bytes 4 to 7 follow the version header and hold the field count. It is 61 whatever version
    // was read, because saving uses the current layout by default.
    int32_t fields;
    std::memcpy(&fields, again.data() + 4, 4);
    EXPECT_EQ(fields, 61);
  }
}

TEST_F(DatabaseTest, FrameTables) {
  // The numbers are pattern, duration and loop mark. One unit of duration becomes 6 frames, so 1
  // gives 6 and 3 gives 18. Steps repeat from the marked one onward, hence false, true, true, and
  // an end entry is added after the last.
  Anime looping = MakeAnime("a", {{7, 1, 0}, {8, 2, 1}, {9, 3, 0}});
  std::vector<FrameStep> table = BuildAnimeFrameTable(looping, false);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].frames, 6);
  EXPECT_FALSE(table[0].repeat);
  EXPECT_TRUE(table[1].repeat);
  EXPECT_TRUE(table[2].repeat);
  EXPECT_EQ(table[2].frames, 18);
  EXPECT_EQ(table[3].pattern, kTableEnd);
  EXPECT_FALSE(table[3].repeat);
  // With true, repeat is set from the first step, the second step has 0 frames, and the end entry
  // is the repeating kind.
  std::vector<FrameStep> first = BuildAnimeFrameTable(looping, true);
  EXPECT_EQ(first[1].frames, 0);
  EXPECT_TRUE(first[0].repeat);
  EXPECT_EQ(first[3].pattern, kTableEndRepeat);
  EXPECT_TRUE(first[3].repeat);
  Effect effect = MakeEffect("e", "", 8, 8, {{1, 2}});
  std::vector<FrameStep> effectTable = BuildEffectFrameTable(effect, false);
  // Effects use the same factor: a duration of 2 gives 12 frames.
  EXPECT_EQ(effectTable[0].frames, 12);
  EXPECT_FALSE(effectTable[0].repeat);
  EXPECT_EQ(effectTable[1].pattern, kTableEnd);
}

class ProjectLoadTest : public DatabaseTest {
 protected:
  void SetUp() override {
    // Has to come first, because writing the project files below already uses serialization.
    DatabaseTest::SetUp();
    ASSERT_TRUE(diag::startReportLog(dir / "Report_Game.txt"));
    ASSERT_TRUE(WriteProjectFiles(dir.path(), SampleDatabase(), SampleSystem()));
  }
  // Runs before the members are destroyed, so the log is stopped while its folder object still
  // exists.
  void TearDown() override { diag::stopReportLog(); }
  // Reads the log while it is still running, so a message must already be in the file when a load
  // returns.
  std::string reportLog() const { return dir.read("Report_Game.txt"); }
  TempDir dir;
};

TEST_F(ProjectLoadTest, LoadsEveryDatabaseAndDerivesTables) {
  ProjectDatabase db;
  ASSERT_TRUE(LoadProjectDatabase(db, dir.path()));
  EXPECT_EQ(db.animeSets.size(), 3u);
  EXPECT_EQ(db.animeSets[1].animations[1].frames[1].loopMark, 1);
  EXPECT_EQ(db.bgms[1].volume, 80);
  EXPECT_EQ(db.bgms[2].volume, kDefaultBgmVolume);
  EXPECT_EQ(db.swordTypes[1].frames[2].values[9], 30);
  // Derived during loading, not stored: one table per animation. The four steps checked next
  // include the end entry.
  EXPECT_EQ(db.animeFrameTables.size(), db.animes.size());
  EXPECT_EQ(db.effectFrameTables[1].size(), 4u);
  SystemData system;
  ASSERT_TRUE(LoadSystemData(system, dir.path()));
  EXPECT_EQ(system.title, Sjis("ケストロヴァの冒険"));
}

TEST_F(ProjectLoadTest, FirstEffectEntriesGetKindZero) {
  ProjectDatabase db = SampleDatabase();
  // The first entry of both effect lists is forced to kind 0 on loading, whatever the file says.
  // The second entry keeps its 4, so the rule stops at index 0.
  db.charaEffects[0].kind = 3;
  db.screenEffects[0].kind = 4;
  ASSERT_TRUE(WriteProjectFiles(dir.path(), db, SampleSystem()));
  ProjectDatabase loaded;
  ASSERT_TRUE(LoadProjectDatabase(loaded, dir.path()));
  EXPECT_EQ(loaded.charaEffects[0].kind, 0);
  EXPECT_EQ(loaded.screenEffects[0].kind, 0);
  EXPECT_EQ(loaded.charaEffects[1].kind, 4);
}

// A damaged, missing or too new file stops loading at that file with its message, and the
// database keeps what it held.
TEST_F(ProjectLoadTest, FailuresNameTheFileAndChangeNothing) {
  // Three ways to fail: no file, a file cut to 30 bytes, and a file from a newer version. Only the
  // last adds the second line to the message.
  const struct {
    const char* file;
    std::function<void(const std::filesystem::path&)> damage;
    const char* message;
  } cases[] = {
      {"data\\database\\Sound.dat", [](const auto& p) { std::filesystem::remove(p); },
       "data\\database\\Sound.dat の読み込みに失敗しました！"},
      {"data\\database\\Effect.dat", [](const auto& p) { std::filesystem::resize_file(p, 30); },
       "data\\database\\Effect.dat の読み込みに失敗しました！"},
      {"data\\database\\AnimeSet.dat",
       [](const auto& p) {
         // A bare four-byte header is enough, as the version is judged before any body is needed.
         std::vector<uint8_t> bytes = DataWriter(815).take();
         files::writeAtomic(p, bytes);
       },
       "data\\database\\AnimeSet.dat "
       "の読み込みに失敗しました！\nソフトより上位のバージョンのファイルは使用できません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Restores all files, or the damage of the previous case could be met first and the wrong file
    // named.
    ASSERT_TRUE(WriteProjectFiles(dir.path(), SampleDatabase(), SampleSystem()));
    c.damage(StoredPath(dir.path(), c.file));
    ProjectDatabase db;
    // Marks the database with a size of its own. It must still be 7 afterwards, even if other
    // files had been read by the time one failed.
    db.sounds.resize(7);
    std::string message;
    EXPECT_FALSE(LoadProjectDatabase(db, dir.path(), &message));
    EXPECT_EQ(db.sounds.size(), 7u);
    EXPECT_EQ(message, c.message);
    // The log grows over the cases, so this searches for the message. Each names a different file,
    // which keeps an earlier entry from matching.
    EXPECT_NE(reportLog().find(c.message), std::string::npos) << reportLog();
  }
}

TEST_F(ProjectLoadTest, SystemFileFailure) {
  std::filesystem::resize_file(StoredPath(dir.path(), kSystemFileName), 100);
  SystemData system;
  // A marker that a partial read would overwrite, since the title is among the loaded members.
  system.title = "kept";
  std::string message;
  EXPECT_FALSE(LoadSystemData(system, dir.path(), &message));
  EXPECT_EQ(message, "data\\System.dat の読み込みに失敗しました！");
  EXPECT_EQ(system.title, "kept");
  EXPECT_NE(reportLog().find("data\\System.dat の読み込みに失敗しました！"), std::string::npos);
}

// Every truncation of every database and of System.dat fails without a crash.
TEST_F(DatabaseTest, EveryTruncationFails) {
  ProjectDatabase db = SampleDatabase();
  std::vector<std::vector<uint8_t>> files;
  auto add = [&](auto& list) {
    DatabaseFile<typename std::decay_t<decltype(list)>::value_type> file;
    file.entries = list;
    files.push_back(file.SaveToBytes());
  };
  add(db.animeSets);
  add(db.swordTypes);
  add(db.effects);
  add(db.bgms);
  files.push_back(SampleSystem().SaveToBytes());
  // Prefixes go to both readers whoever wrote them, which also feeds each reader data of a foreign
  // layout.
  for (const auto& bytes : files) {
    for (size_t size = 0; size < bytes.size(); ++size) {
      SystemData system;
      DatabaseFile<AnimeSet> sets;
      std::span<const uint8_t> part(bytes.data(), size);
      // Only the type that wrote it is checked for failure; the others must merely survive.
      (void)sets.LoadFromBytes(part);
      (void)system.LoadFromBytes(part);
    }
  }
  // Depends on the system file having been added last above.
  std::vector<uint8_t> system = files.back();
  for (size_t size = 0; size < system.size(); ++size) {
    SystemData s;
    EXPECT_FALSE(s.LoadFromBytes(std::span<const uint8_t>(system.data(), size))) << size;
  }
}

// A hostile count or length at any place of a file: the load fails or reads something sane,
// never crashes, hangs or allocates beyond the file.
TEST_F(DatabaseTest, HostileIntegersAnywhere) {
  ProjectDatabase db = SampleDatabase();
  DatabaseFile<AnimeSet> sets;
  sets.entries = db.animeSets;
  DatabaseFile<SwordType> swords;
  swords.entries = db.swordTypes;
  SystemData system = SampleSystem();
  // The addresses serve as tags: the loop compares them to pick the reader that matches the
  // writer.
  DataRecord* files[] = {&sets, &swords, &system};
  for (DataRecord* file : files) {
    std::vector<uint8_t> good = file->SaveToBytes();
    // Starts behind the version, because a huge value there would be refused as too new before the
    // body is looked at. Moving one byte at a time also hits places between two integers.
    for (size_t offset = 4; offset + 4 <= good.size(); ++offset) {
      // A negative value, the largest one, and 16777216, which is plausible as a number but far
      // too large as a count here.
      for (int32_t value : {-1, 0x7fffffff, 1 << 24}) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        // New targets for each patched file, so nothing carries over. The results are dropped
        // because a patch inside a plain value still loads.
        DatabaseFile<AnimeSet> a;
        DatabaseFile<SwordType> b;
        SystemData c;
        (void)(file == &sets     ? a.LoadFromBytes(bytes)
               : file == &swords ? b.LoadFromBytes(bytes)
                                 : c.LoadFromBytes(bytes));
      }
    }
  }
}

}  // namespace
}  // namespace kestrova::records

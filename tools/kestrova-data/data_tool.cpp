/*
 * Carries out the commands of a command line tool that turns game data files into JSON and back
 * and test-loads them. Run parses the arguments and hands over to dump, pack, checkFile or
 * checkProject, which return the exit status: 0 for success, 1 for a file that fails, 2 for a
 * wrong call or an unknown type. A FileType supplies the record and the ways to read, write and
 * check it, and the JSON conversion works on that record. Two pieces of shared state are changed
 * for a while and put back: the box handler and the carriage return setting.
 */
#include "data_tool.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "record_json.h"
#include "records/database.h"
#include "records/file_types.h"
#include "records/system_data.h"
#include "records/user_data.h"

namespace kestrova::datatool {
namespace {

namespace fs = std::filesystem;
using records::FileType;
using records::LoadStep;

constexpr const char* kUsage =
    "usage: kestrova-data dump FILE [--as-loaded] [--type TYPE] [-C PROJECT]\n"
    "           print FILE as JSON: as stored, or as the player loads it in its project\n"
    "       kestrova-data pack JSON OUT\n"
    "           write the file JSON describes\n"
    "       kestrova-data check FILE|PROJECT [--type TYPE] [-C PROJECT]\n"
    "           load FILE (or every file of PROJECT) as the player does and print its messages\n"
    "       kestrova-data types\n"
    "           list the file types\n"
    "A file's project is the nearest folder above it holding data/, unless -C names one.\n";

// The player's messages while a file loads: the lines the records write to the report log
// (the player shows the failures among them), then any box not among them.
class MessageCapture {
 public:
  // The handler keeps a pointer to this object, so the object must stay where it is; that is why
  // copying is deleted. Answering Ok at once lets loading go on without a user.
  MessageCapture() {
    diag::setBoxHandler([this](std::string_view text, std::string_view, diag::BoxStyle) {
      boxes_.emplace_back(text);
      return diag::BoxAnswer::Ok;
    });
  }
  // Installs an empty handler instead of the previous one, so two captures must not overlap: the
  // inner one would end the outer one's collecting.
  ~MessageCapture() { diag::setBoxHandler({}); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // A box is added only if its text does not already occur in what was gathered, so a failure that
  // is both logged and shown in a box prints once. Two equal boxes also give one line.
  std::string text() const {
    std::string all;
    for (const std::string& line : reported_.lines()) all += line + "\n";
    for (const std::string& box : boxes_) {
      if (all.find(box) == std::string::npos) all += box + "\n";
    }
    return all;
  }

 private:
  diag::ReportCapture reported_;
  std::vector<std::string> boxes_;
};

struct Options {
  std::vector<std::string> positional;
  std::string typeName;
  std::string project;
  bool asLoaded = false;
};

// A given type name wins over the path. Returns null after printing the reason, which the callers
// turn into exit status 2. For pack the path is the output file, and it only decides when the
// JSON's type is an empty string.
const FileType* typeFor(const fs::path& path, const std::string& typeName, std::ostream& err) {
  const FileType* type = typeName.empty() ? records::FileTypeFor(path) : records::FindFileType(typeName);
  if (!type) {
    err << (typeName.empty()
                ? "kestrova-data: the file type of " + path.string() + " is not known (use --type)\n"
                : "kestrova-data: no file type named " + typeName + "\n");
  }
  return type;
}

bool hasDataFolder(const fs::path& dir) {
  std::error_code ec;
  auto data = paths::PathResolver(dir).findUtf8("data");
  return data && fs::is_directory(*data, ec);
}

// The project folder of a file: the nearest folder above it holding data/.
std::optional<fs::path> projectOf(const fs::path& file) {
  // The path is made absolute first, since a bare file name has no parents to climb. For
  // /p/data/a.dat the loop tries /p/data, then /p, and returns /p if that holds data.
  std::error_code ec;
  fs::path dir = fs::absolute(file, ec).parent_path();
  if (ec) return std::nullopt;
  for (;;) {
    if (hasDataFolder(dir)) return dir;
    // The root folder is its own parent, so this comparison is what ends the climb.
    if (dir.parent_path() == dir || dir.empty()) return std::nullopt;
    dir = dir.parent_path();
  }
}

// The project files the player loads before a file of `type`, with a line for each it lacks.
records::ProjectFiles projectFor(const fs::path& file, const FileType& type, const Options& options,
                                 std::ostream& notes) {
  // A folder given with -C is taken as it is, without the search and without a test for data.
  std::optional<fs::path> root = options.project.empty() ? projectOf(file) : fs::path(options.project);
  if (!root) {
    // The note appears only for types loaded after the database step. Earlier ones get the empty
    // set of project files without a word.
    if (type.step > LoadStep::Database)
      notes << "kestrova-data: " << file.string()
            << " is in no project (no folder above it holds data/): loaded without the project's files\n";
    return {};
  }
  std::vector<std::string> missing;
  records::ProjectFiles project = records::LoadProjectFiles(*root, type.step, &missing);
  for (const std::string& m : missing)
    notes << "kestrova-data: the project " << root->string() << " lacks " << m << ": loaded without it\n";
  return project;
}

int dump(const fs::path& path, const Options& options, std::ostream& out, std::ostream& err) {
  const FileType* type = typeFor(path, options.typeName, err);
  if (!type) return 2;
  auto record = type->make();
  // This is the version used when nothing else is read: a dump as loaded keeps it, while
  // readStored gets its address.
  uint32_t version = records::DataVersion();
  std::vector<uint8_t> bytes;
  if (options.asLoaded) {
    records::ProjectFiles project = projectFor(path, *type, options, err);
    MessageCapture messages;
    bool ok = type->check(*record, path, path.string(), project);
    err << messages.text();
    if (!ok) return 1;
  } else {
    auto file = files::readAll(path, 512ull << 20);
    std::string error = "cannot be opened";
    // The player drops carriage returns from texts; a dump keeps them so pack gives the file back.
    records::settings().stripCarriageReturns = false;
    bool ok = file && type->readStored(*record, *file, &version, &error);
    // Set back before the result is looked at, so that the early return below cannot leave the
    // setting off for later loads.
    records::settings().stripCarriageReturns = true;
    if (!ok) {
      bool tooNew = false;
      // The header is looked at again only to choose the message, and only for versioned types
      // whose bytes could be read.
      if (file && type->versioned) records::CheckHeader(*file, nullptr, &tooNew);
      err << records::LoadFailureMessage(path.string(), tooNew) << "\n"
          << path.string() << ": " << error << "\n";
      return 1;
    }
    // Only the stored form fills this; the comparison further down is skipped for a dump as
    // loaded.
    bytes = std::move(*file);
  }
  Json json = Json::object();
  json["type"] = type->name;
  if (type->versioned) json["version"] = version;
  json["data"] = ToJson(*record, version);
  if (!options.asLoaded) {
    // What the player ignores after the last item is kept, so that pack gives every byte back.
    std::vector<uint8_t> again = type->writeStored(*record, version);
    // Counts the equal bytes at the start. If a file of 100 bytes is written again as the same
    // first 90, the count is 90 and the last 10 become trailingBytes. If byte 40 already differs,
    // the warning names byte 40 and no trailing bytes are stored.
    size_t same = 0;
    while (same < again.size() && same < bytes.size() && again[same] == bytes[same]) ++same;
    if (same == again.size() && bytes.size() > again.size()) {
      json["trailingBytes"] = Hex(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).substr(again.size()));
    } else if (same != again.size() || bytes.size() != again.size()) {
      err << "kestrova-data: warning: " << path.string()
          << " holds values the player reads differently from how they are stored; packing this dump"
             " gives other bytes from byte "
          << same << " on\n";
    }
  }
  out << json.dump(1) << "\n";
  return 0;
}

// Builds the whole file in memory and writes it last, so JSON that is refused leaves an existing
// output file alone.
int pack(const fs::path& jsonPath, const fs::path& outPath, std::ostream& err) {
  auto bytes = files::readAll(jsonPath, 512ull << 20);
  if (!bytes) {
    err << "kestrova-data: cannot read " << jsonPath.string() << "\n";
    return 1;
  }
  try {
    Json json = Json::parse(bytes->begin(), bytes->end());
    // The order of the tests matters: indexing a missing key of a non-const object would insert a
    // null there.
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string() || !json.contains("data")) {
      err << "kestrova-data: " << jsonPath.string() << " has no \"type\" and \"data\"\n";
      return 1;
    }
    const FileType* type = typeFor(outPath, json["type"].get<std::string>(), err);
    if (!type) return 2;
    uint32_t version = records::DataVersion();
    // Without a version the current layout is used, and for a type that is not versioned the
    // member is ignored.
    if (type->versioned && json.contains("version")) {
      const Json& v = json["version"];
      // The comparison is made in 64 bits before narrowing; 4294967297 would otherwise be cut down
      // to 1. Negative numbers and fractions such as 2.0 fail the first test.
      if (!v.is_number_unsigned() || v.get<uint64_t>() > records::DataVersion()) {
        err << "kestrova-data: " << jsonPath.string() << ": \"version\" must be a data version from 0 to "
            << records::DataVersion() << " (the player refuses newer files)\n";
        return 1;
      }
      version = v.get<uint32_t>();
    }
    auto record = type->make();
    FromJson(*record, json["data"], version);
    std::vector<uint8_t> file = type->writeStored(*record, version);
    // The counterpart of what dump stores: the extra bytes go directly behind the record's own.
    if (json.contains("trailingBytes")) {
      const Json& trailing = json["trailingBytes"];
      if (!trailing.is_string()) throw JsonError("$.trailingBytes: expected a string of hex digits");
      std::string extra = Unhex(trailing.get<std::string>(), "$.trailingBytes");
      file.insert(file.end(), extra.begin(), extra.end());
    }
    if (!files::writeAtomic(outPath, file)) {
      err << "kestrova-data: cannot write " << outPath.string() << "\n";
      return 1;
    }
  } catch (const Json::exception& e) {
    // Errors from the JSON library, such as bad syntax, arrive here; errors in the values of
    // members arrive as JsonError below. Both end with status 1.
    err << "kestrova-data: " << jsonPath.string() << ": " << e.what() << "\n";
    return 1;
  } catch (const JsonError& e) {
    err << "kestrova-data: " << jsonPath.string() << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// The values that differ between a file as stored and as loaded, one line each ("PATH: A -> B");
// members only one of the two layouts has are left out.
void differences(const Json& stored, const Json& loaded, const std::string& path,
                 std::vector<std::string>& out) {
  // Walks both trees together and builds the path on the way down, so a line can read "$.a[2]: 5
  // -> 3". A key found only in the stored tree is skipped here, and one found only in the loaded
  // tree is never visited.
  if (stored.is_object() && loaded.is_object()) {
    for (const auto& [key, value] : stored.items()) {
      auto it = loaded.find(key);
      if (it != loaded.end()) differences(value, *it, path + "." + key, out);
    }
  } else if (stored.is_array() && loaded.is_array()) {
    // A difference in length gives one line, and the shared part is still compared. With 3 stored
    // and 5 loaded elements, indexes 0 to 2 are looked at.
    if (stored.size() != loaded.size())
      out.push_back(path + ": " + std::to_string(stored.size()) + " elements -> " +
                    std::to_string(loaded.size()));
    for (size_t i = 0; i < std::min(stored.size(), loaded.size()); ++i)
      differences(stored[i], loaded[i], path + "[" + std::to_string(i) + "]", out);
  } else if (stored != loaded) {
    // Reached by single values and also by pairs of different kinds, such as an array against a
    // number, which are printed whole.
    out.push_back(path + ": " + stored.dump() + " -> " + loaded.dump());
  }
}

// What loading changes in a file the player takes: conversions of old versions, clamps,
// inheritance, carriage returns dropped.
std::vector<std::string> changesOnLoading(const FileType& type, const fs::path& path,
                                          records::DataRecord& loaded) {
  // Reads the file a second time into a fresh record, with carriage returns kept, to have the
  // stored values beside the loaded ones.
  auto stored = type.make();
  uint32_t version = records::DataVersion();
  auto file = files::readAll(path, 512ull << 20);
  records::settings().stripCarriageReturns = false;
  bool ok = file && type.readStored(*stored, *file, &version, nullptr);
  records::settings().stripCarriageReturns = true;
  std::vector<std::string> changes;
  // The stored record is converted in the layout of its own version. If the second read fails, the
  // list stays empty.
  if (ok) differences(ToJson(*stored, version), ToJson(loaded), "$", changes);
  return changes;
}

// Checks one file as the player loads it after `project`; prints the player's messages and
// "SHOWN: OK" when the player takes the file, with the values it changes on the way (listed
// up to `listed` of them, counted otherwise).
bool checkOne(const FileType& type, const fs::path& path, const std::string& shown,
              const records::ProjectFiles& project, size_t listed, std::ostream& out) {
  auto record = type.make();
  bool ok;
  {
    // The inner scope removes the box handler before the file is read again, so only messages from
    // the real load are printed.
    MessageCapture messages;
    ok = type.check(*record, path, shown, project);
    out << messages.text();
  }
  if (!ok) return false;
  std::vector<std::string> changes = changesOnLoading(type, path, *record);
  out << shown << ": OK";
  if (!changes.empty())
    out << " (loading changes " << changes.size() << (changes.size() == 1 ? " value" : " values") << ")";
  out << "\n";
  // A limit of 0, as used for whole projects, leaves just the count. With a limit of 20 and 25
  // changes, 20 lines and then the dots are printed.
  for (size_t i = 0; i < changes.size() && i < listed; ++i) out << "  " << changes[i] << "\n";
  if (changes.size() > listed && listed > 0) out << "  ...\n";
  return true;
}

int checkFile(const fs::path& path, const Options& options, std::ostream& out, std::ostream& err) {
  const FileType* type = typeFor(path, options.typeName, err);
  if (!type) return 2;
  // Notes on missing project files go to the normal output here, as part of the report. In dump
  // they go to the error stream, because the normal output carries the JSON.
  records::ProjectFiles project = projectFor(path, *type, options, out);
  return checkOne(*type, path, path.string(), project, 20, out) ? 0 : 1;
}

// Every file of a project, in the order the player loads them: the databases, System.dat, the
// settings files, the world map, the common palette, then the stages and the saved games.
int checkProject(const fs::path& root, std::ostream& out, std::ostream& err) {
  if (!hasDataFolder(root)) {
    err << "kestrova-data: " << root.string() << " holds no data folder\n";
    return 2;
  }
  paths::PathResolver resolver(root);
  int checked = 0, refused = 0;
  // Remembers the step the project files were loaded for. It starts empty, which compares unequal
  // to every step, so the first check loads them.
  std::optional<LoadStep> loadedFor;
  records::ProjectFiles project;
  auto check = [&](const char* typeName, const fs::path& path, const std::string& shown) {
    // The result is used without a null test, so each name passed in must be a registered file
    // type. The names are literals within this function.
    const FileType& type = *records::FindFileType(typeName);
    // Files of one step share the loaded project files, so keeping checks of the same step
    // together saves loading them again.
    if (loadedFor != type.step) {
      project = records::LoadProjectFiles(root, type.step, nullptr);
      loadedFor = type.step;
    }
    ++checked;
    bool ok = checkOne(type, path, shown, project, 0, out);
    if (!ok) ++refused;
    return ok;
  };
  // A file the player must have: checked where it is expected, so its absence is reported.
  auto required = [&](const char* typeName, const char* stored) {
    auto path = resolver.findUtf8(stored);
    std::string relative = stored;
    // Stored paths use backslashes. They are turned round so that the fallback path joins properly
    // on systems that separate folders with slashes.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return check(typeName, path ? *path : root / relative, stored);
  };
  // An absent file is passed over silently and does not count as checked.
  auto ifPresent = [&](const char* typeName, const std::string& stored) {
    if (auto path = resolver.findUtf8(stored)) check(typeName, *path, stored);
  };

  static constexpr const char* kDatabaseTypes[10] = {"AnimeSet", "Anime",       "Bmp_CharaExc", "SwordType",
                                                     "Effect",   "CharaEffect", "ScrEffect",    "Picture",
                                                     "Sound",    "Bgm"};
  bool databases = true;
  // The same index picks the type and the file name, so the order of the type list must match
  // DatabaseFileNames. The &= does not stop at a failure, so all ten are checked.
  for (size_t i = 0; i < 10; ++i) databases &= required(kDatabaseTypes[i], records::DatabaseFileNames()[i]);
  if (!databases) out << "データベースの読み込みに失敗…\n";
  if (!required("System", records::kSystemFileName)) out << "data\\System.dat の読み込みに失敗…\n";
  const std::pair<const char*, const char*> settings[] = {{"Boot", records::kBootFile},
                                                          {"Window", records::kWindowFile},
                                                          {"KeyConfig", "user_data\\KeyConfig.dat"},
                                                          {"Option", records::kOptionFile}};
  for (const auto& [typeName, stored] : settings) ifPresent(typeName, stored);
  required("WorldMap", records::kWorldMapFile);
  required("CommonPalette", records::kCommonPaletteFile);

  std::vector<fs::path> stages;
  std::error_code ec;
  if (auto folder = resolver.findUtf8("data\\stg4"); folder && fs::is_directory(*folder, ec)) {
    const FileType& stage = *records::FindFileType("Stage");
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
      if (entry.is_regular_file(ec) && stage.matches(entry.path().filename().string()))
        stages.push_back(entry.path());
    }
  }
  // A directory iterator promises no order; sorting makes the report the same from run to run.
  std::sort(stages.begin(), stages.end());
  for (const fs::path& path : stages) check("Stage", path, "data\\stg4\\" + path.filename().string());
  for (int slot = 0; slot < records::kStorySlots; ++slot) ifPresent("Story", records::StorySlotPath(slot));
  ifPresent("Challenge", records::kChallengeFile);

  out << "kestrova-data: " << checked << " files checked, " << refused << " refused\n";
  return refused ? 1 : 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Runs before any command, since all of them work with the record types.
  records::InitSerialization();
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that is the last word has no value and falls through to the positional words, so
    // "check FILE --type" has three of them and gets the usage text.
    if (args[i] == "--type" && i + 1 < args.size()) {
      options.typeName = args[++i];
    } else if (args[i] == "-C" && i + 1 < args.size()) {
      options.project = args[++i];
    } else if (args[i] == "--as-loaded") {
      options.asLoaded = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage;
      return 0;
    } else {
      options.positional.push_back(args[i]);
    }
  }
  const auto& p = options.positional;
  if (p.size() == 1 && p[0] == "types") {
    for (const FileType& type : records::FileTypes()) {
      // A type needs at least one pattern here. Patterns a, b, c print as "a ... c", and two
      // patterns print as "a b".
      out << type.name << " " << type.patterns.front();
      if (type.patterns.size() > 2) out << " ...";
      if (type.patterns.size() > 1) out << " " << type.patterns.back();
      out << "\n";
    }
    return 0;
  }
  if (p.size() == 2 && p[0] == "dump") return dump(p[1], options, out, err);
  if (p.size() == 3 && p[0] == "pack") return pack(p[1], p[2], err);
  if (p.size() <= 2 && !p.empty() && p[0] == "check") {
    std::error_code ec;
    // With -C and no file the whole project is checked. Without either, control falls through to
    // the usage text.
    if (p.size() == 1 && !options.project.empty()) return checkProject(options.project, out, err);
    // A folder counts as a project only when no type is given; with --type the path goes to
    // checkFile.
    if (p.size() == 2 && options.typeName.empty() && fs::is_directory(p[1], ec))
      return checkProject(p[1], out, err);
    if (p.size() == 2) return checkFile(p[1], options, out, err);
  }
  err << kUsage;
  return 2;
}

}  // namespace kestrova::datatool

#include "data_tool.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "platform/files.h"
#include "record_json.h"
#include "records/database.h"
#include "records/file_types.h"
#include "records/system_data.h"

namespace kestrova::datatool {
namespace {

namespace fs = std::filesystem;
using records::FileType;

constexpr const char* kUsage =
    "usage: kestrova-data dump FILE [--type TYPE]     print FILE as JSON\n"
    "       kestrova-data pack JSON OUT                write the file JSON describes\n"
    "       kestrova-data check FILE|PROJECT [--type TYPE]\n"
    "                                                  load as the player does and print its messages\n"
    "       kestrova-data types                        list the file types\n";

// Collects the error boxes the player would show, in order.
class BoxCapture {
 public:
  BoxCapture() {
    diag::setBoxHandler([this](std::string_view text, std::string_view, diag::BoxStyle) {
      messages.emplace_back(text);
      return diag::BoxAnswer::Ok;
    });
  }
  ~BoxCapture() { diag::setBoxHandler({}); }
  std::vector<std::string> messages;
};

const FileType* typeFor(const fs::path& path, const std::string& typeName, std::ostream& err) {
  const FileType* type = typeName.empty() ? records::FileTypeFor(path) : records::FindFileType(typeName);
  if (!type) {
    err << (typeName.empty()
                ? "kestrova-data: the file type of " + path.string() + " is not known (use --type)\n"
                : "kestrova-data: no file type named " + typeName + "\n");
  }
  return type;
}

int dump(const fs::path& path, const std::string& typeName, std::ostream& out, std::ostream& err) {
  const FileType* type = typeFor(path, typeName, err);
  if (!type) return 2;
  auto record = type->make();
  std::string error;
  // The player drops carriage returns from texts; a dump keeps them so pack gives the file back.
  records::settings().stripCarriageReturns = false;
  bool loaded = record->LoadFromPath(path, &error);
  records::settings().stripCarriageReturns = true;
  if (!loaded) {
    err << records::LoadFailureMessage(path.string()) << "\n" << path.string() << ": " << error << "\n";
    return 1;
  }
  Json json = Json::object();
  json["type"] = type->name;
  json["version"] = records::DataVersion();
  json["data"] = ToJson(*record);
  out << json.dump(1) << "\n";
  return 0;
}

int pack(const fs::path& jsonPath, const fs::path& outPath, std::ostream& err) {
  auto bytes = files::readAll(jsonPath, 512ull << 20);
  if (!bytes) {
    err << "kestrova-data: cannot read " << jsonPath.string() << "\n";
    return 1;
  }
  try {
    Json json = Json::parse(bytes->begin(), bytes->end());
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string() || !json.contains("data")) {
      err << "kestrova-data: " << jsonPath.string() << " has no \"type\" and \"data\"\n";
      return 1;
    }
    const FileType* type = typeFor(outPath, json["type"].get<std::string>(), err);
    if (!type) return 2;
    auto record = type->make();
    FromJson(*record, json["data"]);
    if (!record->SaveToPath(outPath)) {
      err << "kestrova-data: cannot write " << outPath.string() << "\n";
      return 1;
    }
  } catch (const Json::exception& e) {
    err << "kestrova-data: " << jsonPath.string() << ": " << e.what() << "\n";
    return 1;
  } catch (const JsonError& e) {
    err << "kestrova-data: " << jsonPath.string() << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int check(const fs::path& path, const std::string& typeName, std::ostream& out, std::ostream& err) {
  // The records library reports a failed load in the report log and leaves showing it to the
  // player; the tool shows those lines and any box.
  diag::ReportCapture reported;
  BoxCapture boxes;
  bool ok;
  std::error_code ec;
  if (typeName.empty() && fs::is_directory(path, ec)) {
    // A project folder: the databases and System.dat, as start-up loads them.
    records::ProjectDatabase db;
    records::SystemData system;
    ok = records::LoadProjectDatabase(db, path);
    if (!ok) diag::errorBox("データベースの読み込みに失敗…");
    ok = ok && records::LoadSystemData(system, path);
  } else {
    const FileType* type = typeFor(path, typeName, err);
    if (!type) return 2;
    auto record = type->make();
    ok = type->check(*record, path);
    std::string error;
    if (!ok && !record->LoadFromPath(path, &error) && !error.empty())
      err << path.string() << ": " << error << "\n";
  }
  for (const std::string& message : reported.lines()) out << message << "\n";
  for (const std::string& message : boxes.messages) out << message << "\n";
  if (ok) out << path.string() << ": OK\n";
  return ok ? 0 : 1;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  records::InitSerialization();
  std::vector<std::string> positional;
  std::string typeName;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type" && i + 1 < args.size()) {
      typeName = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      out << kUsage;
      return 0;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() == 1 && positional[0] == "types") {
    for (const FileType& type : records::FileTypes()) {
      out << type.name;
      for (const auto& pattern : type.patterns) out << " " << pattern;
      out << "\n";
    }
    return 0;
  }
  if (positional.size() == 2 && positional[0] == "dump") return dump(positional[1], typeName, out, err);
  if (positional.size() == 3 && positional[0] == "pack") return pack(positional[1], positional[2], err);
  if (positional.size() == 2 && positional[0] == "check") return check(positional[1], typeName, out, err);
  err << kUsage;
  return 2;
}

}  // namespace kestrova::datatool

/*
 * Turns names separated by slashes or backslashes into paths under a root folder, ignoring ASCII
 * case. split breaks a name into components and refuses absolute names and "..", then matchIn
 * looks each component up in a listing of its folder, read once and cached under a mutex. Lookups
 * for reading fail at the first missing component, while those for writing keep the rest as
 * spelled. The cache does not notice changes on disk, so invalidate has to follow them.
 */
#include "platform/paths.h"

#include "diag/report_log.h"
#include "platform/text.h"

#include <memory>

namespace kestrova::paths {
namespace fs = std::filesystem;

// Only A to Z change; the bytes of multibyte UTF-8 characters pass through untouched.
std::string foldCase(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

PathResolver::PathResolver(fs::path root) : root_(std::move(root)) {}

std::optional<std::vector<std::string>> PathResolver::split(std::string_view utf8) const {
  std::vector<std::string> parts;
  if (!utf8.empty() && (utf8[0] == '/' || utf8[0] == '\\' || (utf8.size() >= 2 && utf8[1] == ':'))) {
    diag::reportf("refused path outside the project folder: %.*s", static_cast<int>(utf8.size()),
                  utf8.data());
    return std::nullopt;
  }
  std::string part;
  auto flush = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : utf8) {
    if (c == '\\' || c == '/') {
      // A refused ".." stays in part, so the check after the loop still sees it: "a/../b" stops
      // here with part "..".
      if (!flush()) break;
    } else {
      part.push_back(c);
    }
  }
  if (part == ".." || !flush()) {
    diag::reportf("refused path outside the project folder: %.*s", static_cast<int>(utf8.size()),
                  utf8.data());
    return std::nullopt;
  }
  return parts;
}

std::optional<std::string> PathResolver::matchIn(const fs::path& dir, const std::string& name) const {
  std::string key = dir.string();
  std::lock_guard lock(mutex_);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    std::unordered_map<std::string, std::string> listing;
    std::error_code ec;
    // A folder that cannot be opened yields an empty listing, which is cached too, so files
    // created there later stay unseen until invalidate.
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
      std::string onDisk = d->path().filename().string();
      // emplace keeps the first entry, so of two names that differ only in case, the one listed
      // first wins.
      listing.emplace(foldCase(onDisk), onDisk);
      // A name stored on disk as raw CP932 bytes also answers to its UTF-8 spelling.
      if (auto asUtf8 = text::sjisToUtf8Strict(onDisk); asUtf8 && *asUtf8 != onDisk)
        listing.emplace(foldCase(*asUtf8), onDisk);
    }
    it = cache_.emplace(key, std::move(listing)).first;
  }
  auto found = it->second.find(foldCase(name));
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}

std::optional<fs::path> PathResolver::findUtf8(std::string_view utf8) const {
  auto parts = split(utf8);
  if (!parts) return std::nullopt;
  fs::path current = root_;
  for (const std::string& part : *parts) {
    auto match = matchIn(current, part);
    if (!match) return std::nullopt;
    current /= *match;
  }
  return current;
}

std::optional<fs::path> PathResolver::find(std::string_view storedSjis) const {
  return findUtf8(text::sjisToUtf8(storedSjis));
}

std::optional<fs::path> PathResolver::forWritingUtf8(std::string_view utf8) const {
  auto parts = split(utf8);
  if (!parts) return std::nullopt;
  fs::path current = root_;
  bool matching = true;
  for (const std::string& part : *parts) {
    if (matching) {
      if (auto match = matchIn(current, part)) {
        current /= *match;
        continue;
      }
      // Nothing below a missing component can exist, so lookups stop: with only "Save" on disk,
      // "save/new/a.dat" becomes Save/new/a.dat under the root.
      matching = false;
    }
    current /= part;
  }
  return current;
}

std::optional<fs::path> PathResolver::forWriting(std::string_view storedSjis) const {
  return forWritingUtf8(text::sjisToUtf8(storedSjis));
}

void PathResolver::invalidate() const {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

namespace {
std::unique_ptr<PathResolver>& projectResolver() {
  // Built on first use, so project() works with the current folder as root before setProjectRoot
  // is called.
  static std::unique_ptr<PathResolver> resolver = std::make_unique<PathResolver>(".");
  return resolver;
}
}  // namespace

PathResolver& project() {
  return *projectResolver();
}

void setProjectRoot(const fs::path& root) {
  projectResolver() = std::make_unique<PathResolver>(root);
}

}  // namespace kestrova::paths

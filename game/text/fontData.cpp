#include "text/fontData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "shell/context.h"
#include "stage/app.h"

namespace updraft::fontData {

namespace {
// The font files read in this run, kept in the game's context. Keyed by the dotted name: every
// path of one font shares one record.
struct ReadFiles {
  std::map<std::string, std::shared_ptr<const FontData>> byName;
  int reads = 0;  // files read so far
};
ReadFiles& files(GameContext& ctx) { return ctx.part<ReadFiles>(); }

// A whole number of pixels: an int-sized number as it stands (a fraction cut towards zero); a
// missing field, another type or a number beyond an int (a damaged file) reads as 0.
std::optional<int> asInt(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT_MAX)) return static_cast<int>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= INT_MIN && i <= INT_MAX) return static_cast<int>(i);
  } else if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (d >= INT_MIN && d <= INT_MAX) return static_cast<int>(d);
  }
  return std::nullopt;
}
int intField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? asInt(*it).value_or(0) : 0;
}
std::optional<double> numField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it != j.end() && it->is_number()) return it->get<double>();
  return std::nullopt;
}
}  // namespace

std::string dottedName(const std::string& path) {
  std::string d = path;
  std::replace(d.begin(), d.end(), '/', '.');
  return d;
}

std::shared_ptr<FontData> parse(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return nullptr;
  auto sheet = j.find("sheet");
  auto index = j.find("frameIndex");
  if (sheet == j.end() || !sheet->is_object() || index == j.end() || !index->is_object()) return nullptr;
  auto frames = sheet->find("frames");
  if (frames == sheet->end() || !frames->is_array()) return nullptr;
  auto d = std::make_shared<FontData>();
  for (auto& f : *frames) {
    if (!f.is_object()) return nullptr;
    d->frames.push_back({intField(f, "x"), intField(f, "y"), intField(f, "width"), intField(f, "height"),
                         intField(f, "sourceX"), intField(f, "sourceY"), intField(f, "sourceWidth"),
                         intField(f, "sourceHeight")});
  }
  d->sheetContentWidth = intField(*sheet, "sheetContentWidth");
  d->sheetContentHeight = intField(*sheet, "sheetContentHeight");
  for (auto& [key, v] : index->items()) {
    if (!v.is_number_integer()) continue;
    auto number = asInt(v);
    if (!number) continue;
    int n = *number;
    // A frame number outside the list would draw nothing sensible: such an entry is left out.
    if (n >= 1 && n <= static_cast<int>(d->frames.size())) d->frameIndex[key] = n;
  }
  auto info = j.find("info");
  if (info != j.end() && info->is_object()) {
    d->lineHeight = numField(*info, "lineHeight");
    d->base = numField(*info, "base");
    d->space = numField(*info, "space");
    d->size = numField(*info, "size");
  }
  return d;
}

std::shared_ptr<const FontData> get(GameContext& ctx, const std::string& path) {
  auto name = dottedName(path);
  ReadFiles& read = files(ctx);
  auto it = read.byName.find(name);
  if (it != read.byName.end()) return it->second;
  ++read.reads;
  std::string file = ctx.app().assetPath(path + ".json");
  std::shared_ptr<const FontData> data;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    std::string text;
    char buf[16384];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    data = parse(text);
  }
  if (data) read.byName[name] = data;
  return data;
}

int readCount(GameContext& ctx) { return files(ctx).reads; }

}  // namespace updraft::fontData

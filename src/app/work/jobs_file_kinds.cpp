/*
 * Sorts a path into a file kind by its name alone, without opening the file: the ending is
 * lowered, then looked up in a constant table.
 */
#include "app/work/jobs_file_kinds.hpp"

#include <array>
#include <string_view>

namespace tarnis::app {

namespace {

struct KindRow {
  std::string_view extension;
  FileKind kind;
};

// Keys are lower case without the dot, because the lookup compares exactly. The size must equal
// the number of rows: a spare row would hold an empty extension and Model, and so match names
// without a dot.
constexpr std::array<KindRow, 24> kKinds{{
    {"skp", FileKind::Model},     {"json", FileKind::Project},  {"xml", FileKind::ResolumeXml},
    {"pdf", FileKind::LedMap},    {"png", FileKind::Picture},   {"jpg", FileKind::Picture},
    {"jpeg", FileKind::Picture},  {"bmp", FileKind::Picture},   {"tga", FileKind::Picture},
    {"mp4", FileKind::Video},     {"mov", FileKind::Video},     {"avi", FileKind::Video},
    {"mkv", FileKind::Video},     {"m4v", FileKind::Video},     {"webm", FileKind::Video},
    {"mp3", FileKind::Music},     {"wav", FileKind::Music},     {"m4a", FileKind::Music},
    {"aac", FileKind::Music},     {"ogg", FileKind::Music},     {"aif", FileKind::Music},
    {"caf", FileKind::Music},     {"flac", FileKind::Music},    {"aiff", FileKind::Music},
}};

}  // namespace

std::string lower_extension(const std::filesystem::path& path) {
  // The file name's own bytes: std::filesystem's extension() gives nothing
  // for ".skp", which still ends in skp.
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  // For "show." dot + 1 equals the length, which substr accepts, giving an empty string.
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

FileKind file_kind(const std::filesystem::path& path) {
  const std::string ext = lower_extension(path);
  // An empty extension equals no row, so it ends as Unsupported.
  for (const KindRow& row : kKinds) {
    if (row.extension == ext) return row.kind;
  }
  return FileKind::Unsupported;
}

}  // namespace tarnis::app

#pragma once
// What the layer checkers read of a source file: its #include lines, each
// resolved to the file of the source tree it names, however it is spelt.
// A quoted include is looked up beside the including file first, then from
// the tree's root (the build's include folder); an angled one from the root
// only. `#include <app/app.hpp>` and `#include "../app.hpp"` therefore name
// the same file as `#include "app/app.hpp"`, and no spelling slips past a
// check. An include that names no file of the tree (the standard library,
// GLM, SDL, ImGui) stays unresolved and is judged by its name.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace layers {

namespace fs = std::filesystem;

struct Include {
  bool angled = false;
  std::string name;                 // as written between the quotes or brackets
  std::optional<std::string> file;  // the file of the tree, relative to its root ("app/app.hpp")
};

inline std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The header an #include line names, quoted or angled; none for another line.
inline std::optional<Include> parse_include(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
  const char close = line[i] == '"' ? '"' : '>';
  const std::size_t end = line.find(close, i + 1);
  if (end == std::string::npos) return std::nullopt;
  return Include{line[i] == '<', line.substr(i + 1, end - i - 1), std::nullopt};
}

// `path` (already lexically normal) relative to `root`, when it lies inside it.
inline std::optional<std::string> inside(const fs::path& root, const fs::path& path) {
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  if (!fs::is_regular_file(path)) return std::nullopt;
  return rel.generic_string();
}

// The includes of `rel` (a file of the tree at `root`), resolved.
inline std::vector<Include> includes_of(const fs::path& root, const std::string& rel) {
  std::vector<Include> out;
  std::ifstream in(root / rel);
  std::string line;
  const fs::path folder = (root / rel).parent_path();
  while (std::getline(in, line)) {
    std::optional<Include> inc = parse_include(line);
    if (!inc) continue;
    if (!inc->angled) inc->file = inside(root, (folder / inc->name).lexically_normal());
    if (!inc->file) inc->file = inside(root, (root / inc->name).lexically_normal());
    out.push_back(std::move(*inc));
  }
  return out;
}

inline bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ImGui or SDL, by the header's name, however it is spelt.
inline bool is_toolkit(const std::string& name) {
  const std::string file = fs::path(name).filename().string();
  return starts_with(file, "imgui") || starts_with(name, "backends/imgui") || starts_with(file, "SDL") ||
         starts_with(name, "SDL2/");
}

}  // namespace layers

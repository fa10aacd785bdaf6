// The shell's work below the interface (src/app/work/): reads every include
// of the files there and fails when one of them, directly or through the
// headers it includes, reaches ImGui, SDL or the interface's own headers.
//
//   work_layer <src folder> <allowed headers file>
//
// The rule, for each file under <src>/app/work/:
// - it includes no ImGui header (<imgui.h>, <imgui_*.h>, <backends/imgui_*>)
//   and no SDL header (<SDL*>, <SDL2/*>);
// - of the headers under app/ it includes only those of app/work/,
//   app/shell.hpp, the headers app/shell.hpp itself includes (the shell's
//   records and rules), and the ones the allowed file names (records a work
//   file reads or fills: a panel's state, a stream's bookkeeping);
// - following its quoted includes through src/, it reaches no file that
//   includes ImGui or SDL, nor app/app.hpp (the frame side) or app/ui.hpp
//   (the widgets). So a header named in the allowed file stays allowed only
//   while it draws nothing.
//
// The allowed file: one header per line, as included ("app/x.hpp");
// blank lines and text after '#' are comments. Prints every fault, then
// "N faults"; exits 1 when there is any.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

struct Include {
  bool angled = false;
  std::string name;
};

// The header an #include line names, quoted or angled; none for another line.
std::optional<Include> parse_include(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
  const char close = line[i] == '"' ? '"' : '>';
  const std::size_t end = line.find(close, i + 1);
  if (end == std::string::npos) return std::nullopt;
  return Include{line[i] == '<', line.substr(i + 1, end - i - 1)};
}

std::vector<Include> includes_of(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto inc = parse_include(line)) out.push_back(std::move(*inc));
  }
  return out;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ImGui or SDL, by the header's name, however it is spelt.
bool is_toolkit(const std::string& name) {
  const std::string file = fs::path(name).filename().string();
  return starts_with(file, "imgui") || starts_with(name, "backends/imgui") || starts_with(file, "SDL") ||
         starts_with(name, "SDL2/");
}

bool is_interface_header(const std::string& name) { return name == "app/app.hpp" || name == "app/ui.hpp"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: work_layer <src folder> <allowed headers file>\n");
    return 2;
  }
  const fs::path src = argv[1];
  const fs::path work = src / "app" / "work";
  std::vector<std::string> faults;

  std::set<std::string> allowed{"app/shell.hpp"};
  for (const Include& inc : includes_of(src / "app" / "shell.hpp")) {
    if (!inc.angled && starts_with(inc.name, "app/")) allowed.insert(inc.name);
  }
  {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = trim(line.substr(0, line.find('#')));
      if (name.empty()) continue;
      if (!fs::is_regular_file(src / name)) faults.push_back("allowed file names '" + name + "', which is no header of src");
      allowed.insert(name);
    }
  }

  // Each file's quoted includes that name a file of src, read once.
  std::map<std::string, std::vector<Include>> cache;
  const auto includes_at = [&](const std::string& rel) -> const std::vector<Include>& {
    auto it = cache.find(rel);
    if (it == cache.end()) it = cache.emplace(rel, includes_of(src / rel)).first;
    return it->second;
  };

  std::size_t files = 0;
  if (fs::is_directory(work)) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(work)) {
      if (!e.is_regular_file()) continue;
      ++files;
      const std::string rel = e.path().lexically_relative(src).generic_string();
      for (const Include& inc : includes_at(rel)) {
        if (is_toolkit(inc.name)) {
          faults.push_back(rel + " includes " + inc.name);
        } else if (!inc.angled && starts_with(inc.name, "app/") && !starts_with(inc.name, "app/work/") &&
                   (!allowed.contains(inc.name) || is_interface_header(inc.name))) {
          faults.push_back(rel + " includes " + inc.name + ", a header of the interface");
        }
      }
      // Through the headers: the first path to each file, breadth first, so
      // a fault shows its shortest chain.
      std::map<std::string, std::string> chain{{rel, rel}};
      std::vector<std::string> queue{rel};
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::string at = queue[q];
        for (const Include& inc : includes_at(at)) {
          if (at != rel && is_toolkit(inc.name)) {
            faults.push_back(rel + " reaches " + inc.name + " through " + chain[at]);
            continue;
          }
          if (inc.angled || !fs::is_regular_file(src / inc.name) || chain.contains(inc.name)) continue;
          chain[inc.name] = chain[at] + " -> " + inc.name;
          if (is_interface_header(inc.name)) {
            // Included by the work file itself: already a fault above.
            if (at != rel) faults.push_back(rel + " reaches " + inc.name + " through " + chain[inc.name]);
            continue;
          }
          queue.push_back(inc.name);
        }
      }
    }
  }
  // A reader that finds nothing would pass every tree.
  if (files == 0) faults.push_back("no file found under " + work.string());

  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  std::printf("%zu faults\n", faults.size());
  return faults.empty() ? 0 : 1;
}

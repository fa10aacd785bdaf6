// The layering of src/ by folder: reads every #include line under a source
// folder, resolves it to the file it names (include_scan.hpp: quoted or
// angled, from the root or relative to the including file), and fails when
// the module folders include each other in a cycle, when a module includes
// one that the order file lists at or above it, or when a file includes SDL
// or ImGui without the order file's leave.
//
//   module_layers <src folder> <order file>
//
// The order file names every folder of src/, one per line, lowest first; a
// module may include only the modules on earlier lines. Blank lines and text
// after '#' are comments. A folder missing from the file, or a name in it
// with no folder, fails too, so the file stays the whole picture. One line
//   toolkit: app main audio/output_sdl.cpp
// names the folders and files that may include SDL or ImGui (the window,
// the interface and the audio output); without it, none may.
//
// Prints every fault with one file that shows it, then "N faults"; exits 1
// when there is any.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "include_scan.hpp"

namespace {

namespace fs = std::filesystem;

using layers::trim;

// For each pair of modules, the first file (relative to src) showing the edge.
using Edges = std::map<std::string, std::map<std::string, std::string>>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_layers <src folder> <order file>\n");
    return 2;
  }
  std::error_code ec;
  const fs::path src = fs::canonical(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> modules;
  for (const fs::directory_entry& e : fs::directory_iterator(src)) {
    if (e.is_directory()) modules.push_back(e.path().filename().string());
  }
  std::sort(modules.begin(), modules.end());
  const std::set<std::string> known(modules.begin(), modules.end());

  std::vector<std::string> faults;
  std::map<std::string, std::size_t> rank;
  // Folders ("app") and files ("audio/output_sdl.cpp") that may include SDL or ImGui.
  std::vector<std::string> toolkit_places;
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
      if (layers::starts_with(name, "toolkit:")) {
        std::istringstream words(name.substr(8));
        std::string place;
        while (words >> place) toolkit_places.push_back(place);
        continue;
      }
      if (!known.contains(name)) faults.push_back("order file names '" + name + "', which is no folder of src");
      if (!rank.try_emplace(name, rank.size()).second) faults.push_back("order file names '" + name + "' twice");
    }
  }
  for (const std::string& m : modules) {
    if (!rank.contains(m)) faults.push_back("folder '" + m + "' is missing from the order file");
  }

  const auto may_use_toolkit = [&](const std::string& rel) {
    for (const std::string& place : toolkit_places) {
      if (rel == place || layers::starts_with(rel, place + "/")) return true;
    }
    return false;
  };

  Edges edges;
  std::size_t includes = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = e.path().lexically_relative(src);
    if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // a file of src itself
    const std::string from = rel.begin()->string();
    const std::string file = rel.generic_string();
    for (const layers::Include& inc : layers::includes_of(src, file)) {
      if (!inc.file) {
        if (layers::is_toolkit(inc.name) && !may_use_toolkit(file)) {
          faults.push_back("toolkit: " + file + " includes " + inc.name + ", which only the toolkit line of the order file may");
        }
        continue;
      }
      const fs::path to_path(*inc.file);
      if (std::next(to_path.begin()) == to_path.end()) continue;  // a file of src itself
      const std::string to = to_path.begin()->string();
      if (!known.contains(to)) continue;
      ++includes;
      if (to == from) continue;
      edges[from].try_emplace(to, file);
    }
  }
  // A reader that finds nothing would pass every tree.
  if (includes == 0) faults.push_back("no #include of a module's file found under " + src.string());

  for (const auto& [from, tos] : edges) {
    for (const auto& [to, file] : tos) {
      const auto f = rank.find(from);
      const auto t = rank.find(to);
      if (f == rank.end() || t == rank.end() || t->second < f->second) continue;
      faults.push_back("order: " + from + " includes " + to + ", which comes after it in the order file (" + file +
                       ")");
    }
  }

  // Cycles: the strongly connected components of more than one module
  // (Tarjan), each shown by one cycle through it.
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  int counter = 0;
  std::vector<std::vector<std::string>> components;
  std::function<void(const std::string&)> connect = [&](const std::string& v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack.insert(v);
    for (const auto& [w, file] : edges[v]) {
      (void)file;
      if (!index.contains(w)) {
        connect(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack.contains(w)) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> component;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      component.push_back(w);
    } while (w != v);
    if (component.size() > 1) components.push_back(component);
  };
  for (const std::string& m : modules) {
    if (!index.contains(m)) connect(m);
  }
  for (std::vector<std::string>& component : components) {
    std::sort(component.begin(), component.end());
    const std::set<std::string> inside(component.begin(), component.end());
    // The shortest way back to the first module, breadth first inside the component.
    const std::string& start = component.front();
    std::map<std::string, std::string> came_from;
    std::vector<std::string> frontier{start};
    std::string last;
    while (last.empty() && !frontier.empty()) {
      std::vector<std::string> next;
      for (const std::string& v : frontier) {
        for (const auto& [w, file] : edges[v]) {
          (void)file;
          if (!inside.contains(w)) continue;
          if (w == start) {
            last = v;
            break;
          }
          if (came_from.try_emplace(w, v).second) next.push_back(w);
        }
        if (!last.empty()) break;
      }
      frontier = std::move(next);
    }
    std::vector<std::string> cycle{start};
    for (std::string v = last; v != start; v = came_from[v]) cycle.insert(cycle.begin() + 1, v);
    cycle.push_back(start);
    std::string text = "cycle:";
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      text += (i == 0 ? " " : " -> ") + cycle[i];
      if (i + 1 < cycle.size()) text += " (" + edges[cycle[i]][cycle[i + 1]] + ")";
    }
    std::string all;
    for (const std::string& m : component) all += (all.empty() ? "" : ", ") + m;
    faults.push_back(text + "; the modules in this cycle: " + all);
  }

  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  std::printf("%zu modules, %zu includes read, %zu faults\n", modules.size(), includes, faults.size());
  return faults.empty() ? 0 : 1;
}

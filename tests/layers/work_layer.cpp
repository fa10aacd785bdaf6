// The shell's work below the interface (src/app/work/): reads every include
// of the files there, resolved to the files they name however they are
// spelt (include_scan.hpp), and fails when one of them, directly or through
// the headers it includes, reaches ImGui, SDL or the interface's own
// headers, or when the allowed file names more than the work reaches.
//
//   work_layer <src folder> <allowed headers file>
//
// The rule, for each file under <src>/app/work/:
// - it includes no ImGui header (<imgui.h>, <imgui_*.h>, <backends/imgui_*>)
//   and no SDL header (<SDL*>, <SDL2/*>);
// - every header under app/ it reaches, directly or through other headers,
//   is one of app/work/ or one the allowed file names (the shell's records
//   and rules, a panel's state, a stream's bookkeeping). Nothing is allowed
//   for being included by an allowed header: a panel's header that the
//   shell's header pulls in is a fault;
// - it reaches no file that includes ImGui or SDL, nor app/app.hpp (the
//   composition root and the frame side: work takes the services and
//   records it needs instead), app/ui.hpp (the widgets) or
//   app/font_loader.hpp (the fonts belong to the frame), whatever the
//   allowed file says. So a header named there stays allowed only while it
//   draws nothing.
//
// The allowed file: one header per line, as the tree names it
// ("app/x.hpp"); blank lines and text after '#' are comments. A header
// named there that no work file reaches is a fault too, so the list says
// what the work really depends on. Prints every fault, then "N faults";
// exits 1 when there is any.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "include_scan.hpp"

namespace {

namespace fs = std::filesystem;
using layers::Include;
using layers::starts_with;

// Refused whatever the allowed file says.
bool is_interface_header(const std::string& file) {
  return file == "app/app.hpp" || file == "app/ui.hpp" || file == "app/font_loader.hpp";
}

bool in_app_outside_work(const std::string& file) {
  return starts_with(file, "app/") && !starts_with(file, "app/work/");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: work_layer <src folder> <allowed headers file>\n");
    return 2;
  }
  std::error_code ec;
  const fs::path src = fs::canonical(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const fs::path work = src / "app" / "work";
  std::vector<std::string> faults;

  std::vector<std::string> allowed_order;  // as the file lists them
  std::set<std::string> allowed;
  {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = layers::trim(line.substr(0, line.find('#')));
      if (name.empty()) continue;
      if (!fs::is_regular_file(src / name)) faults.push_back("allowed file names '" + name + "', which is no header of src");
      if (allowed.insert(name).second) allowed_order.push_back(name);
    }
  }
  const auto allowed_here = [&](const std::string& file) {
    return !in_app_outside_work(file) || (allowed.contains(file) && !is_interface_header(file));
  };

  // Each file's includes, read once.
  std::map<std::string, std::vector<Include>> cache;
  const auto includes_at = [&](const std::string& rel) -> const std::vector<Include>& {
    auto it = cache.find(rel);
    if (it == cache.end()) it = cache.emplace(rel, layers::includes_of(src, rel)).first;
    return it->second;
  };

  std::size_t files = 0;
  std::set<std::string> reached;  // every file some work file reaches, allowed or not
  if (fs::is_directory(work)) {
    std::vector<std::string> work_files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(work)) {
      if (e.is_regular_file()) work_files.push_back(e.path().lexically_relative(src).generic_string());
    }
    std::sort(work_files.begin(), work_files.end());
    for (const std::string& rel : work_files) {
      ++files;
      // The file itself, then through its headers: the first path to each
      // file, breadth first, so a fault shows its shortest chain.
      std::map<std::string, std::string> chain{{rel, rel}};
      std::vector<std::string> queue{rel};
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::string at = queue[q];
        for (const Include& inc : includes_at(at)) {
          if (!inc.file) {
            if (!layers::is_toolkit(inc.name)) continue;
            faults.push_back(at == rel ? rel + " includes " + inc.name
                                       : rel + " reaches " + inc.name + " through " + chain[at]);
            continue;
          }
          const std::string& file = *inc.file;
          if (chain.contains(file)) continue;
          chain[file] = chain[at] + " -> " + file;
          reached.insert(file);
          if (!allowed_here(file)) {
            faults.push_back(at == rel ? rel + " includes " + file + ", a header of the interface"
                                       : rel + " reaches " + file + ", a header of the interface, through " +
                                             chain[file]);
            continue;  // its own includes are its fault, not this file's
          }
          queue.push_back(file);
        }
      }
    }
  }
  // A reader that finds nothing would pass every tree.
  if (files == 0) faults.push_back("no file found under " + work.string());
  for (const std::string& name : allowed_order) {
    if (fs::is_regular_file(src / name) && !reached.contains(name))
      faults.push_back("allowed file names '" + name + "', which no work file reaches");
  }

  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  std::printf("%zu faults\n", faults.size());
  return faults.empty() ? 0 : 1;
}

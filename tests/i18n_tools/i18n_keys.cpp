// The translation tables from the command line:
//
//   i18n_keys [--root DIR]                 the whole key check; exit 1 on a fault
//   i18n_keys [--root DIR] --missing LANG  LANG's missing keys as member lines
//                                          with their English, ready to paste
//   i18n_keys [--root DIR] --format        every table rewritten canonically
//
// DIR is the source tree (the one this program was built from by default):
// the tables are DIR/data/i18n, the code DIR/src.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/key_check.hpp"

namespace {

namespace check = tarnis::i18n::check;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int usage() {
  std::cerr << "usage: i18n_keys [--root DIR] [--missing LANG | --format]\n";
  return 2;
}

int missing(const std::filesystem::path& root, const std::string& code) {
  const std::filesystem::path data = root / "data" / "i18n";
  const std::vector<std::string> names = check::table_names();
  const std::string name = code + ".json";
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    std::cerr << "i18n_keys: no interface language " << code << "\n";
    return 2;
  }
  const check::TableFile table = check::read_table_file(read_file(data / name), name);
  const check::TableFile english = check::read_table_file(read_file(data / "en.json"), "en.json");
  for (const check::TableFile* file : {&table, &english}) {
    if (!file->readable) {
      std::cerr << file->faults.front() << "\n";
      return 1;
    }
  }
  for (const std::string& line : check::missing_member_lines(table, english, check::collect_tree(root / "src"))) {
    std::cout << line << "\n";
  }
  return 0;
}

int format(const std::filesystem::path& root) {
  int status = 0;
  for (const std::string& name : check::table_names()) {
    const std::filesystem::path path = root / "data" / "i18n" / name;
    const std::string text = read_file(path);
    const std::optional<std::string> canonical = check::canonical_table(text);
    if (!canonical) {
      std::cerr << name << ": does not read as a table of texts; left as it is\n";
      status = 1;
    } else if (*canonical != text) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << *canonical;
      std::cout << name << ": rewritten\n";
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root = TARNIS_SOURCE_DIR;
  std::string missing_code;
  bool format_tables = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--missing" && i + 1 < argc) {
      missing_code = argv[++i];
    } else if (arg == "--format") {
      format_tables = true;
    } else {
      return usage();
    }
  }
  if (format_tables && !missing_code.empty()) return usage();
  if (!missing_code.empty()) return missing(root, missing_code);
  if (format_tables) return format(root);

  const std::vector<std::string> faults = check::check_keys(root / "data" / "i18n", root / "src");
  for (const std::string& fault : faults) std::cout << fault << "\n";
  if (!faults.empty()) {
    std::cerr << faults.size() << " faults\n";
    return 1;
  }
  std::cout << "the seven tables pass the key check\n";
  return 0;
}

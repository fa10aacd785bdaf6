// One language's table for a reader, as TSV on standard output:
//
//   i18n_review [--root DIR] LANG
//
// One row per member in table order: key, English, translation, flags (see
// review.hpp), after a header row. Tabs and line breaks inside a field are
// written \t and \n. DIR is the source tree, by default the one this program
// was built from.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/key_check.hpp"
#include "i18n/review.hpp"

namespace {

namespace check = tarnis::i18n::check;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root = TARNIS_SOURCE_DIR;
  std::string code;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (code.empty() && !arg.starts_with("-")) {
      code = arg;
    } else {
      code.clear();
      break;
    }
  }
  const std::vector<std::string> names = check::table_names();
  if (code.empty() || std::find(names.begin(), names.end(), code + ".json") == names.end()) {
    std::cerr << "usage: i18n_review [--root DIR] LANG   (LANG: en, zh, ja, ko, fr, de or es)\n";
    return 2;
  }
  const std::filesystem::path data = root / "data" / "i18n";
  const check::TableFile table = check::read_table_file(read_file(data / (code + ".json")), code + ".json");
  const check::TableFile english = check::read_table_file(read_file(data / "en.json"), "en.json");
  for (const check::TableFile* file : {&table, &english}) {
    if (!file->readable) {
      std::cerr << file->faults.front() << "\n";
      return 1;
    }
  }
  const std::vector<check::GlossaryTerm> glossary = check::read_glossary(read_file(data / "glossary.tsv"), code);

  std::cout << "key\tEnglish\tvalue\tflags\n";
  for (const auto& [key, value] : table.entries) {
    const std::string* in_english = english.find(key);
    const std::string_view english_text = in_english ? std::string_view(*in_english) : std::string_view();
    std::string flags;
    for (const std::string& flag : check::review_flags(key, english_text, value, glossary, code == "en")) {
      flags += (flags.empty() ? "" : "; ") + flag;
    }
    std::cout << check::tsv_field(key) << '\t' << check::tsv_field(english_text) << '\t' << check::tsv_field(value)
              << '\t' << check::tsv_field(flags) << '\n';
  }
  return 0;
}

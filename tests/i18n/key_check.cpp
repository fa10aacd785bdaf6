#include "i18n/key_check.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "i18n/i18n.hpp"
#include "project/json.hpp"
#include "util/text.hpp"

namespace tarnis::i18n::check {

namespace {

// Just enough of C++'s tokens to find calls and read their literals.
enum class Kind { Name, Literal, Punct, Other };

struct Token {
  Kind kind;
  std::string text;  // a literal's decoded value
  std::size_t line;
};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  std::vector<Token> run() {
    while (i_ < s_.size()) step();
    return std::move(tokens_);
  }

 private:
  void step() {
    const char c = s_[i_];
    if (c == '\n') {
      ++line_;
      ++i_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i_;
    } else if (s_.substr(i_, 2) == "//") {
      i_ = std::min(s_.find('\n', i_), s_.size());
    } else if (s_.substr(i_, 2) == "/*") {
      const std::size_t close = s_.find("*/", i_ + 2);
      skip_to(close == std::string_view::npos ? s_.size() : close + 2);
    } else if (is_name_start(c)) {
      name();
    } else if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) {
      number();
    } else if (c == '"') {
      string_literal(false);
    } else if (c == '\'') {
      char_literal();
    } else {
      const std::string_view two = s_.substr(i_, 2);
      const std::size_t n = two == "::" || two == "->" ? 2 : 1;
      tokens_.push_back({Kind::Punct, std::string(s_.substr(i_, n)), line_});
      i_ += n;
    }
  }

  void skip_to(std::size_t end) {
    line_ += static_cast<std::size_t>(std::count(s_.begin() + i_, s_.begin() + end, '\n'));
    i_ = end;
  }

  void name() {
    std::size_t j = i_;
    while (j < s_.size() && is_name_char(s_[j])) ++j;
    const std::string_view word = s_.substr(i_, j - i_);
    static constexpr std::array<std::string_view, 9> kPrefixes = {"R", "u8", "u", "U", "L", "u8R", "uR", "UR", "LR"};
    const bool prefix = std::find(kPrefixes.begin(), kPrefixes.end(), word) != kPrefixes.end();
    if (prefix && j < s_.size() && (s_[j] == '"' || s_[j] == '\'')) {
      i_ = j;
      if (s_[j] == '\'') {
        char_literal();
      } else {
        string_literal(word.back() == 'R');
      }
      return;
    }
    tokens_.push_back({Kind::Name, std::string(word), line_});
    i_ = j;
  }

  // A preprocessing number, digit separators and exponent signs included.
  void number() {
    std::size_t j = i_ + 1;
    while (j < s_.size()) {
      const char c = s_[j];
      const bool separator = c == '\'' && j + 1 < s_.size() && is_name_char(s_[j + 1]);
      const bool sign = (c == '+' || c == '-') && std::string_view("eEpP").find(s_[j - 1]) != std::string_view::npos;
      if (!is_name_char(c) && c != '.' && !separator && !sign) break;
      j += separator ? 2 : 1;
    }
    tokens_.push_back({Kind::Other, std::string(s_.substr(i_, j - i_)), line_});
    i_ = j;
  }

  void char_literal() {
    std::size_t j = i_ + 1;
    while (j < s_.size() && s_[j] != '\'' && s_[j] != '\n') j += s_[j] == '\\' ? 2 : 1;
    tokens_.push_back({Kind::Other, {}, line_});
    i_ = std::min(j + 1, s_.size());
  }

  void string_literal(bool raw) {
    const std::size_t line = line_;
    std::string value;
    if (raw) {
      const std::size_t open = s_.find('(', i_);
      if (open == std::string_view::npos) {
        i_ = s_.size();
        return;
      }
      std::string close(1, ')');
      close.append(s_.substr(i_ + 1, open - i_ - 1)).push_back('"');
      const std::size_t end = s_.find(close, open + 1);
      const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
      value = std::string(s_.substr(open + 1, stop - open - 1));
      skip_to(std::min(stop + close.size(), s_.size()));
    } else {
      std::size_t j = i_ + 1;
      while (j < s_.size() && s_[j] != '"' && s_[j] != '\n') {
        if (s_[j] == '\\' && j + 1 < s_.size()) {
          j = escape(j + 1, value);
        } else {
          value += s_[j++];
        }
      }
      i_ = std::min(j + 1, s_.size());
    }
    while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;  // a literal suffix ("sv")
    tokens_.push_back({Kind::Literal, std::move(value), line});
  }

  // Decodes the escape whose letter is at `j`; returns the index after it.
  std::size_t escape(std::size_t j, std::string& out) const {
    const char c = s_[j];
    switch (c) {
      case 'n': out += '\n'; return j + 1;
      case 't': out += '\t'; return j + 1;
      case 'r': out += '\r'; return j + 1;
      case 'a': out += '\a'; return j + 1;
      case 'b': out += '\b'; return j + 1;
      case 'f': out += '\f'; return j + 1;
      case 'v': out += '\v'; return j + 1;
      default: break;
    }
    if (c >= '0' && c <= '7') {
      unsigned value = 0;
      std::size_t k = j;
      while (k < s_.size() && k < j + 3 && s_[k] >= '0' && s_[k] <= '7') value = value * 8 + static_cast<unsigned>(s_[k++] - '0');
      out += static_cast<char>(value & 0xFF);
      return k;
    }
    if (c == 'x' || c == 'u' || c == 'U') {
      const std::size_t most = c == 'x' ? s_.size() : c == 'u' ? 4 : 8;
      unsigned long value = 0;
      std::size_t k = j + 1;
      while (k < s_.size() && k - j - 1 < most && hex_value(s_[k]) >= 0) value = value * 16 + static_cast<unsigned>(hex_value(s_[k++]));
      if (c == 'x') {
        out += static_cast<char>(value & 0xFF);
      } else {
        util::append_utf8(out, static_cast<char32_t>(value));
      }
      return k;
    }
    out += c;  // \\ \" \' \?
    return j + 1;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::vector<Token> tokens_;
};

bool is_punct(const std::vector<Token>& tokens, std::size_t k, std::string_view text) {
  return k < tokens.size() && tokens[k].kind == Kind::Punct && tokens[k].text == text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JSON string at the start of `rest`, decoded; `rest` moves past it.
std::optional<std::string> take_string(std::string_view& rest) {
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  std::size_t j = 1;
  while (j < rest.size() && rest[j] != '"') j += rest[j] == '\\' ? 2 : 1;
  if (j >= rest.size()) return std::nullopt;
  json::Result<std::string> decoded = json::read_string(rest.substr(0, j + 1));
  if (!decoded) return std::nullopt;
  rest.remove_prefix(j + 1);
  return std::move(decoded).value();
}

void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
}

// The reason a member line breaks the layout, or nothing.
std::optional<std::string> read_member(std::string_view line, bool last, std::pair<std::string, std::string>& member) {
  if (line.starts_with("  ")) return "indented by more than one blank";
  if (!line.starts_with(" \"")) return "not a member indented by one blank";
  std::string_view rest = line.substr(1);
  std::optional<std::string> key = take_string(rest);
  if (!key) return "the member's name is not a string";
  skip_blanks(rest);
  if (rest.empty() || rest[0] != ':') return "no \":\" after the member's name";
  rest.remove_prefix(1);
  skip_blanks(rest);
  std::optional<std::string> value = take_string(rest);
  if (!value) return "the member's value is not a string";
  if (!last) {
    if (rest.empty() || rest[0] != ',') return "no \",\" after the member";
    rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    return rest.find('"') != std::string_view::npos ? "two members on one line" : "text after the member";
  }
  member = {std::move(*key), std::move(*value)};
  return std::nullopt;
}

// The placeholder keys of a text in order; nothing for a malformed template.
std::optional<std::vector<std::string>> placeholder_keys(std::string_view text) {
  std::optional<std::vector<Piece>> pieces = parse_template(text);
  if (!pieces) return std::nullopt;
  std::vector<std::string> keys;
  for (Piece& piece : *pieces) {
    if (piece.placeholder) keys.push_back(std::move(piece.text));
  }
  return keys;
}

std::string describe(const std::optional<std::vector<std::string>>& keys) {
  if (!keys) return "a malformed template";
  std::string out = "[";
  for (std::size_t i = 0; i < keys->size(); ++i) out += (i ? ", " : "") + (*keys)[i];
  return out + "]";
}

}  // namespace

std::vector<UsedText> collect_texts(std::string_view source, std::string_view file_name) {
  static constexpr std::array<std::string_view, 4> kCalls = {"tr", "tr_fmt", "tr_format", "key"};
  const std::vector<Token> tokens = Lexer(source).run();
  std::vector<UsedText> used;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& call = tokens[k];
    if (call.kind != Kind::Name || std::find(kCalls.begin(), kCalls.end(), call.text) == kCalls.end()) continue;
    if (!is_punct(tokens, k + 1, "(")) continue;
    if (k > 0 && (is_punct(tokens, k - 1, ".") || is_punct(tokens, k - 1, "->"))) continue;
    if (k > 0 && is_punct(tokens, k - 1, "::") &&
        (k < 2 || tokens[k - 2].kind != Kind::Name || tokens[k - 2].text != "i18n")) {
      continue;
    }
    std::size_t m = k + 2;
    std::string text;
    bool literal = false;
    for (; m < tokens.size() && tokens[m].kind == Kind::Literal; ++m) {
      text += tokens[m].text;
      literal = true;
    }
    if (!literal || !(is_punct(tokens, m, ",") || is_punct(tokens, m, ")"))) continue;
    used.push_back({std::move(text), std::string(file_name) + ":" + std::to_string(call.line)});
  }
  return used;
}

std::vector<UsedText> collect_tree(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::filesystem::path& path = entry.path();
    if (entry.is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".hpp")) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  std::vector<UsedText> used;
  for (const std::filesystem::path& path : files) {
    const std::string name = path.lexically_relative(dir.parent_path()).generic_string();
    std::vector<UsedText> found = collect_texts(read_file(path), name);
    used.insert(used.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return used;
}

TableFile read_table_file(std::string_view text, std::string_view name) {
  TableFile file;
  const std::string where(name);
  auto fault = [&](std::size_t line, const std::string& what) {
    file.faults.push_back(where + ":" + std::to_string(line) + ": " + what);
  };
  // The members as the program reads them; the lines only for the layout.
  json::Result<std::map<std::string, std::string>> read = json::read_value<std::map<std::string, std::string>>(text);
  if (read) {
    file.entries.assign(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  } else {
    file.faults.push_back(where + ": does not read as a table of texts: " + read.error().text());
  }

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() == 1 && lines[0] == "{}") return file;
  if (lines.empty() || lines.front() != "{") fault(1, "the first line is not \"{\"");
  if (lines.size() < 2 || lines.back() != "}") fault(lines.size(), "the last line is not \"}\"");
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::pair<std::string, std::string> member;
    if (std::optional<std::string> broken = read_member(lines[i], i + 2 == lines.size(), member)) {
      fault(i + 1, *broken);
      continue;
    }
    if (!seen.insert(member.first).second) fault(i + 1, "\"" + member.first + "\" is given twice");
  }
  return file;
}

std::vector<std::string> missing_texts(const std::vector<UsedText>& used, const TableFile& english) {
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, value] : english.entries) keys.insert(key);
  std::vector<std::string> faults;
  for (const UsedText& text : used) {
    if (!keys.contains(text.text)) faults.push_back(text.where + ": \"" + text.text + "\" has no English in en.json");
  }
  return faults;
}

std::vector<std::string> placeholder_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    const auto in_key = placeholder_keys(key);
    const auto in_value = placeholder_keys(value);
    if (in_key == in_value) continue;
    faults.push_back(std::string(name) + ": \"" + key + "\" has placeholders " + describe(in_key) +
                     ", its translation " + describe(in_value));
  }
  return faults;
}

std::vector<std::string> check_keys(const std::filesystem::path& data_dir, const std::filesystem::path& src_dir) {
  std::vector<std::filesystem::path> tables;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    if (entry.path().extension() == ".json") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  std::vector<std::string> faults;
  std::optional<TableFile> english;
  for (const std::filesystem::path& path : tables) {
    const std::string name = path.filename().string();
    TableFile table = read_table_file(read_file(path), name);
    faults.insert(faults.end(), table.faults.begin(), table.faults.end());
    std::vector<std::string> mismatched = placeholder_faults(table, name);
    faults.insert(faults.end(), mismatched.begin(), mismatched.end());
    if (name == "en.json") english = std::move(table);
  }
  if (!english) {
    faults.push_back(data_dir.string() + ": no en.json");
    return faults;
  }
  std::vector<std::string> missing = missing_texts(collect_tree(src_dir), *english);
  faults.insert(faults.end(), missing.begin(), missing.end());
  return faults;
}

}  // namespace tarnis::i18n::check

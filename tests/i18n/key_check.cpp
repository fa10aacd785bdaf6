/*
 * Checks the translation tables against the texts that the C++ sources use. The sources are split
 * into tokens, calls that take a literal text are picked out with their places, and each table is
 * read both as JSON values and line by line for its layout. Separate checks then compare the keys
 * in use, the keys in the table and the translations, each returning its faults as plain messages,
 * and check_keys runs them for every interface language and joins the results. A table has to go
 * through read_table_file first, because lookups rely on the sorted entries it fills. The writing
 * functions at the end produce the same layout that the reader accepts.
 */
#include "i18n/key_check.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "i18n/i18n.hpp"
#include "i18n/shown.hpp"
#include "project/json.hpp"
#include "util/text.hpp"

namespace tarnis::i18n::check {

namespace {

// Just enough of C++'s tokens to find calls and read their literals.
enum class Kind { Name, Literal, Punct, Other };

struct Token {
  Kind kind;
  std::string text;  // a literal's decoded value
  // Counted from 1, where the token starts; a raw literal spanning several lines keeps the line of
  // its opening quote.
  std::size_t line;
};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, which escape() uses to find the end of a run of digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the source once from front to back, each step consuming at least one character, so run()
// ends on malformed input too: an unterminated comment or raw literal simply reaches the end of
// the source. It keeps only a view, so the source must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : s_(source) {}

  std::vector<Token> run() {
    while (i_ < s_.size()) step();
    // Moved out of a member, so a lexer serves for one run.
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
      // Stops on the newline instead of after it, so that the next step counts the line.
      i_ = std::min(s_.find('\n', i_), s_.size());
    } else if (s_.substr(i_, 2) == "/*") {
      const std::size_t close = s_.find("*/", i_ + 2);
      skip_to(close == std::string_view::npos ? s_.size() : close + 2);
    } else if (is_name_start(c)) {
      name();
    } else if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) {
      // A dot starts a number only when a digit follows, as in ".5"; otherwise it stays
      // punctuation, which collect_texts needs to recognise member calls.
      number();
    } else if (c == '"') {
      string_literal(false);
    } else if (c == '\'') {
      char_literal();
    } else {
      // Only "::" and "->" are kept whole, because collect_texts looks for them before a call.
      // Other operators come out one character at a time, "<<" as two tokens.
      const std::string_view two = s_.substr(i_, 2);
      const std::size_t n = two == "::" || two == "->" ? 2 : 1;
      tokens_.push_back({Kind::Punct, std::string(s_.substr(i_, n)), line_});
      i_ += n;
    }
  }

  // Jumps ahead while counting the newlines passed over, for comments and raw literals that span
  // lines. `end` must be neither before i_ nor past the end of the source.
  void skip_to(std::size_t end) {
    line_ += static_cast<std::size_t>(std::count(s_.begin() + i_, s_.begin() + end, '\n'));
    i_ = end;
  }

  void name() {
    std::size_t j = i_;
    while (j < s_.size() && is_name_char(s_[j])) ++j;
    const std::string_view word = s_.substr(i_, j - i_);
    // Such a word is an encoding prefix only when a quote follows directly; elsewhere a variable
    // called "u" or "R" remains an ordinary name.
    static constexpr std::array<std::string_view, 9> kPrefixes = {"R", "u8", "u", "U", "L", "u8R", "uR", "UR", "LR"};
    const bool prefix = std::find(kPrefixes.begin(), kPrefixes.end(), word) != kPrefixes.end();
    if (prefix && j < s_.size() && (s_[j] == '"' || s_[j] == '\'')) {
      i_ = j;
      if (s_[j] == '\'') {
        char_literal();
      } else {
        // The prefixes that end in R are the raw ones, so "u8R" is raw and "u8" is not.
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
      // In 1'000 the quote belongs to the number. Read as the start of a character literal, it
      // would swallow the code after it.
      const bool separator = c == '\'' && j + 1 < s_.size() && is_name_char(s_[j + 1]);
      // A sign continues the number only right after an exponent letter: "1e-5" is one token,
      // while "1-5" is three.
      const bool sign = (c == '+' || c == '-') && std::string_view("eEpP").find(s_[j - 1]) != std::string_view::npos;
      if (!is_name_char(c) && c != '.' && !separator && !sign) break;
      j += separator ? 2 : 1;
    }
    tokens_.push_back({Kind::Other, std::string(s_.substr(i_, j - i_)), line_});
    i_ = j;
  }

  // Leaves a token without text, so that the tokens on either side do not look adjacent. A
  // backslash skips two characters, which keeps '\'' from ending at its escaped quote; `j` may
  // thereby pass the end, hence the std::min below.
  void char_literal() {
    std::size_t j = i_ + 1;
    while (j < s_.size() && s_[j] != '\'' && s_[j] != '\n') j += s_[j] == '\\' ? 2 : 1;
    tokens_.push_back({Kind::Other, {}, line_});
    i_ = std::min(j + 1, s_.size());
  }

  void string_literal(bool raw) {
    // Saved now, since skip_to moves line_ on when a raw literal spans lines.
    const std::size_t line = line_;
    std::string value;
    if (raw) {
      const std::size_t open = s_.find('(', i_);
      if (open == std::string_view::npos) {
        i_ = s_.size();
        return;
      }
      // The closing mark repeats the delimiter between the quote and the parenthesis: for
      // R"ab(x)ab" it is )ab" and the value is x. Quotes and backslashes inside are taken as they
      // stand.
      std::string close(1, ')');
      close.append(s_.substr(i_ + 1, open - i_ - 1)).push_back('"');
      const std::size_t end = s_.find(close, open + 1);
      // A raw literal that is never closed takes everything up to the end of the source.
      const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
      value = std::string(s_.substr(open + 1, stop - open - 1));
      skip_to(std::min(stop + close.size(), s_.size()));
    } else {
      std::size_t j = i_ + 1;
      while (j < s_.size() && s_[j] != '"' && s_[j] != '\n') {
        // escape() reads the character at the index it is given, so a backslash that ends the
        // source is added as it is.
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
    // At most three octal digits: "\101" is 1*64 + 0*8 + 1 = 65, an "A", and a fourth digit would
    // be ordinary text.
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
      // "\x" stands for one byte and keeps the low eight bits; the other two name a code point,
      // which is stored as UTF-8 so that it equals the same character typed directly in a table.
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

// An index past the end yields false, so callers may look ahead freely. Looking back needs k > 0
// first, because the index is unsigned.
bool is_punct(const std::vector<Token>& tokens, std::size_t k, std::string_view text) {
  return k < tokens.size() && tokens[k].kind == Kind::Punct && tokens[k].text == text;
}

// A file that cannot be opened reads as an empty text, not as an error. Binary mode keeps the
// bytes, carriage returns included, as they are on disk.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JSON string at the start of `rest`, decoded; `rest` moves past it.
std::optional<std::string> take_string(std::string_view& rest) {
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  // Finds the closing quote only, stepping over escaped characters so that \" does not end the
  // string; the decoding is left to the JSON reader. On failure `rest` stays where it was.
  std::size_t j = 1;
  while (j < rest.size() && rest[j] != '"') j += rest[j] == '\\' ? 2 : 1;
  if (j >= rest.size()) return std::nullopt;
  json::Result<std::string> decoded = json::read_string(rest.substr(0, j + 1));
  if (!decoded) return std::nullopt;
  rest.remove_prefix(j + 1);
  return std::move(decoded).value();
}

// Skips spaces only, so a tab around the colon is reported as a break of the layout.
void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
}

// The reason a member line breaks the layout, or nothing.
std::optional<std::string> read_member(std::string_view line, bool last, std::pair<std::string, std::string>& member) {
  // Tested before the next check, which such a line would fail as well but with a less exact
  // reason.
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
  // The last member gets no comma removed, so a comma after it remains in `rest` and is reported
  // as text after the member.
  if (!last) {
    if (rest.empty() || rest[0] != ',') return "no \",\" after the member";
    rest.remove_prefix(1);
  }
  if (!rest.empty()) {
    // A quote in what remains suggests another member: after "a": "b", the remainder "c": "d"
    // holds one, while a stray blank or carriage return does not.
    return rest.find('"') != std::string_view::npos ? "two members on one line" : "text after the member";
  }
  // Written only when the whole line fits the layout, so a caller must not use `member` after a
  // reason was returned.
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

// A text as it is named in a fault: quoted and escaped to stay on one line,
// cut after 48 characters.
std::string shown(std::string_view text) {
  constexpr std::size_t kMost = 48;
  const std::string head = util::utf8_prefix(text, kMost);
  // The ellipsis is added only if something was cut; a shorter head means exactly that.
  return head.size() < text.size() ? json_quote(head + "…") : json_quote(text);
}

// The characters a fault about them names: each as itself and its code
// point ("🎭 U+1F3AD").
std::string code_point(char32_t cp) {
  std::string out;
  util::append_utf8(out, cp);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // Digits come out lowest first, so each goes in at the front. The size condition pads to four:
  // U+E9 becomes "00E9", while 0x1F3AD keeps its five digits.
  for (char32_t rest = cp; rest != 0 || hex.size() < 4; rest >>= 4) hex.insert(hex.begin(), kHex[rest & 0xF]);
  return out + " U+" + hex;
}

void append(std::vector<std::string>& to, std::vector<std::string> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Adds up the encoded length of each leading white space character, since one may take several
// bytes. The result is a view into `text` and must not outlive it.
std::string_view leading_space(std::string_view text) {
  std::size_t end = 0;
  for (char32_t cp : util::decode_utf8(text)) {
    if (!util::is_white_space(cp)) break;
    std::string one;
    util::append_utf8(one, cp);
    end += one.size();
  }
  return text.substr(0, end);
}

// The leading part is cut off first, so a text made only of white space counts as leading and its
// trailing part is empty. What trim then removes can only be at the end: "  a " leaves "a ", trim
// makes it one byte shorter, and the last byte is returned.
std::string_view trailing_space(std::string_view text) {
  const std::string_view rest = text.substr(leading_space(text).size());
  return rest.substr(rest.size() - (rest.size() - util::trim(rest).size()));
}

// The pictograph and symbol blocks whose characters carry meaning in a text
// (a 🎭 on a performer button, an arrow in a hint): a translation keeps each
// as often as its key has it.
bool is_symbol(char32_t cp) {
  // Both ends of each range belong to it. Characters outside, such as the bullet U+2022 or the
  // ellipsis U+2026, are not counted, so a translation may change them.
  return (cp >= 0x1F300 && cp <= 0x1F6FF) ||  // pictographs, emoticons, transport
         (cp >= 0x2190 && cp <= 0x21FF) ||    // arrows
         (cp >= 0x2300 && cp <= 0x23FF) ||    // miscellaneous technical
         (cp >= 0x25A0 && cp <= 0x25FF) ||    // geometric shapes
         (cp >= 0x2600 && cp <= 0x26FF) ||    // miscellaneous symbols
         (cp >= 0x2700 && cp <= 0x27BF);      // dingbats
}

// A symbol that does not occur has no entry, so a caller must treat a missing one as zero.
std::map<char32_t, int> symbol_counts(std::string_view text) {
  std::map<char32_t, int> counts;
  for (char32_t cp : util::decode_utf8(text)) {
    if (is_symbol(cp)) ++counts[cp];
  }
  return counts;
}

// ImGui draws 16-bit characters only; app::drawable maps the emoji block
// U+1F300..U+1F6FF into private-use glyphs, and nothing else above U+FFFF
// reaches the screen. Kept here as numbers so that the check needs no ImGui.
constexpr char32_t kDrawableFirst = 0x1F300;
constexpr char32_t kDrawableLast = 0x1F6FF;

// Letters that only Vietnamese writes: a translation holding one has kept a
// Vietnamese word.
bool is_vietnamese_letter(char32_t cp) {
  // Letters that other languages share, such as é or ô, are left out, since they prove nothing
  // about the word's origin.
  switch (cp) {
    case U'ă': case U'Ă': case U'đ': case U'Đ': case U'ơ': case U'Ơ': case U'ư': case U'Ư': return true;
    default: return cp >= 0x1EA0 && cp <= 0x1EF9;
  }
}

// The texts a key quotes between '…', "…", “…” or ‘…’, each once. A straight
// quote opens and closes alike, so every text between two neighbouring ones
// is a candidate: only those that are keys count.
std::set<std::string> quoted_texts(std::string_view key) {
  std::set<std::string> found;
  for (const std::string_view mark : {std::string_view("'"), std::string_view("\"")}) {
    std::size_t open = key.find(mark);
    while (open != std::string_view::npos) {
      const std::size_t close = key.find(mark, open + 1);
      if (close == std::string_view::npos) break;
      found.emplace(key.substr(open + 1, close - open - 1));
      // The closing quote is also tried as the next opening one: 'a' or 'b' yields "a", " or " and
      // "b". The middle one is dropped later unless the table has it as a key.
      open = close;
    }
  }
  for (const auto& [opening, closing] : {std::pair<std::string_view, std::string_view>{"“", "”"}, {"‘", "’"}}) {
    for (std::size_t open = key.find(opening); open != std::string_view::npos; open = key.find(opening, open + 1)) {
      const std::size_t start = open + opening.size();
      const std::size_t close = key.find(closing, start);
      if (close == std::string_view::npos) break;
      found.emplace(key.substr(start, close - start));
    }
  }
  // Two quotes side by side give an empty text, which names no label.
  found.erase("");
  return found;
}

// Each used text once, with the first place that uses it.
std::map<std::string, std::string, std::less<>> first_uses(const std::vector<UsedText>& used) {
  std::map<std::string, std::string, std::less<>> keys;
  // emplace leaves an existing entry alone, so the first place wins; with collect_tree that is the
  // first in sorted file order. The map also puts the later messages in byte order of their keys.
  for (const UsedText& text : used) keys.emplace(text.text, text.where);
  return keys;
}

}  // namespace

// Finds calls by their tokens alone, without knowing types or scopes. A call counts if it is
// unqualified or qualified by i18n and its first argument consists of nothing but literals;
// tr(name), tr("a" + b) and a declaration of tr are passed over. A text that is chosen at run time
// therefore has to appear in such a call of its own to be collected.
std::vector<UsedText> collect_texts(std::string_view source, std::string_view file_name) {
  static constexpr std::array<std::string_view, 4> kCalls = {"tr", "tr_fmt", "tr_format", "key"};
  const std::vector<Token> tokens = Lexer(source).run();
  std::vector<UsedText> used;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& call = tokens[k];
    if (call.kind != Kind::Name || std::find(kCalls.begin(), kCalls.end(), call.text) == kCalls.end()) continue;
    if (!is_punct(tokens, k + 1, "(")) continue;
    // A member function that happens to share one of the names is not a translation call.
    if (k > 0 && (is_punct(tokens, k - 1, ".") || is_punct(tokens, k - 1, "->"))) continue;
    // Only the qualifier right before the name matters: tarnis::i18n::tr( is accepted, other::tr(
    // and a bare ::tr( are not.
    if (k > 0 && is_punct(tokens, k - 1, "::") &&
        (k < 2 || tokens[k - 2].kind != Kind::Name || tokens[k - 2].text != "i18n")) {
      continue;
    }
    std::size_t m = k + 2;
    std::string text;
    bool literal = false;
    // Adjacent literals are joined as the compiler joins them, so "Save " "all" becomes the single
    // text "Save all".
    for (; m < tokens.size() && tokens[m].kind == Kind::Literal; ++m) {
      text += tokens[m].text;
      literal = true;
    }
    // The flag tells tr("") from tr(), as the text is empty in both. Any token other than a comma
    // or a closing parenthesis means that the argument is a larger expression.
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
  // Directory iteration has no fixed order; sorting keeps the place named for each text the same
  // from run to run.
  std::sort(files.begin(), files.end());
  std::vector<UsedText> used;
  for (const std::filesystem::path& path : files) {
    // Relative to the parent, so names begin with the directory itself and use forward slashes:
    // "src/ui/a.cpp" for a `dir` of "src".
    const std::string name = path.lexically_relative(dir.parent_path()).generic_string();
    std::vector<UsedText> found = collect_texts(read_file(path), name);
    used.insert(used.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return used;
}

// A binary search, so `entries` must be sorted by key, as read_table_file leaves them. Returns
// null for an absent key but a pointer to an empty string for an empty translation; the pointer
// holds until `entries` changes.
const std::string* TableFile::find(std::string_view key) const {
  const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const auto& entry, std::string_view k) { return entry.first < k; });
  return at != entries.end() && at->first == key ? &at->second : nullptr;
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
    // The map hands the members over sorted by key, which TableFile::find depends on.
    file.entries.assign(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  } else {
    // The entries stay empty, so the checks that loop over them find nothing. The layout is still
    // examined below and may name the line at fault.
    file.readable = false;
    file.faults.push_back(where + ": does not read as a table of texts, so the program would show none of it: " +
                          read.error().text());
  }

  std::vector<std::string_view> lines;
  // A newline at the very end does not add an empty line, so "{}\n" is one line; a blank line
  // after the closing brace does count and is reported.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // This is how write_table writes an empty table.
  if (lines.size() == 1 && lines[0] == "{}") return file;
  if (lines.empty() || lines.front() != "{") fault(1, "the first line is not \"{\"");
  if (lines.size() < 2 || lines.back() != "}") fault(lines.size(), "the last line is not \"}\"");
  std::set<std::string, std::less<>> seen;
  // Visits the lines between the braces. With four lines, `i` is 1 and 2, and 2 + 2 == 4 marks the
  // second as the last member, the one without a comma; faults count lines from 1, hence i + 1.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::pair<std::string, std::string> member;
    if (std::optional<std::string> broken = read_member(lines[i], i + 2 == lines.size(), member)) {
      fault(i + 1, *broken);
      continue;
    }
    // Only the lines can reveal a repeated key, because the map above holds each key once.
    if (!seen.insert(member.first).second) fault(i + 1, "\"" + member.first + "\" is given twice");
    file.file_order.push_back(std::move(member.first));
  }
  return file;
}

std::vector<std::string> read_keep_list(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // With CRLF line ends the carriage return would become part of the word, and the word would
    // never match a translation.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) words.emplace_back(line);
    start = end + 1;
  }
  // Longest first, so that a kept phrase goes whole before a word inside it.
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return words;
}

// Compares the table's keys with the used ones in both directions, then checks the order of the
// members in the file. The order comes from file_order, since `entries` is always sorted.
std::vector<std::string> key_set_faults(const TableFile& table, std::string_view name,
                                        const std::vector<UsedText>& used) {
  std::vector<std::string> faults;
  if (!table.readable) return faults;  // read_table_file has said so
  const std::string table_name(name);
  const std::map<std::string, std::string, std::less<>> keys = first_uses(used);

  // A table that is being filled lacks hundreds of keys: the first few name
  // the places, and the command lists all of them.
  constexpr std::size_t kListed = 10;
  std::size_t missing = 0;
  for (const auto& [key, where] : keys) {
    if (table.find(key)) continue;
    // Counts every missing key but names only the first kListed: with 13 missing, ten are listed
    // and the summary below speaks of 3 more.
    if (++missing <= kListed) faults.push_back(table_name + ": " + shown(key) + " is missing (used at " + where + ")");
  }
  if (missing > kListed) {
    // The language code is the file name up to its first dot, "de" for "de.json".
    const std::string code = table_name.substr(0, table_name.find('.'));
    faults.push_back(table_name + ": " + std::to_string(missing - kListed) +
                     " more keys are missing; i18n_keys --missing " + code + " lists them all");
  }

  for (const auto& [key, value] : table.entries) {
    if (!keys.contains(key)) faults.push_back(table_name + ": " + shown(key) + " is not used by the code");
    // Only the empty key may have an empty translation. find() treats such a member as present, so
    // it is not reported as missing as well.
    if (value.empty() && !key.empty()) faults.push_back(table_name + ": " + shown(key) + " has an empty translation");
  }

  std::size_t unordered = 0;
  std::string first;
  for (std::size_t i = 1; i < table.file_order.size(); ++i) {
    // Has to be strictly ascending, so a key repeated on the next line counts too. Only neighbours
    // are compared: in a, c, b, d the one fault is "b" after "c".
    if (table.file_order[i - 1] < table.file_order[i]) continue;
    if (unordered++ == 0) first = shown(table.file_order[i]) + " after " + shown(table.file_order[i - 1]);
  }
  if (unordered > 0) {
    faults.push_back(table_name + ": out of byte order at " + std::to_string(unordered) + " member(s), the first " +
                     first + "; i18n_keys --format sorts the table");
  }
  return faults;
}

std::vector<std::string> placeholder_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    const auto in_key = placeholder_keys(key);
    const auto in_value = placeholder_keys(value);
    // Compares the lists in order, so swapping two different placeholders is a fault. Two
    // malformed templates compare equal, while a malformed one never equals a template without
    // placeholders.
    if (in_key == in_value) continue;
    faults.push_back(std::string(name) + ": " + shown(key) + " has placeholders " + describe(in_key) +
                     ", its translation " + describe(in_value));
  }
  return faults;
}

std::vector<std::string> edge_space_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    const std::string_view shown_key = without_context(key);
    for (const bool leading : {true, false}) {
      const std::string_view in_key = leading ? leading_space(shown_key) : trailing_space(shown_key);
      const std::string_view in_value = leading ? leading_space(value) : trailing_space(value);
      // The white space must match character for character; one blank in place of two is a fault.
      if (in_key == in_value) continue;
      faults.push_back(std::string(name) + ": " + shown(key) + " has " + (leading ? "leading" : "trailing") +
                       " white space " + json_quote(in_key) + ", its translation " + json_quote(in_value));
    }
  }
  return faults;
}

std::vector<std::string> symbol_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    const std::map<char32_t, int> in_key = symbol_counts(without_context(key));
    std::map<char32_t, int> in_value = symbol_counts(value);
    std::map<char32_t, int> all = in_key;
    // Adds the symbols that only the translation has, so extra ones are found as well as lost
    // ones. The counts in `all` go unused; it only supplies the characters.
    all.insert(in_value.begin(), in_value.end());
    for (const auto& [cp, unused] : all) {
      const int k = in_key.contains(cp) ? in_key.at(cp) : 0;
      // Inserts a zero for an absent symbol, which is why `in_value` is not const.
      const int v = in_value[cp];
      if (k == v) continue;
      faults.push_back(std::string(name) + ": " + shown(key) + " has " + code_point(cp) + " " + std::to_string(k) +
                       " times, its translation " + std::to_string(v));
    }
  }
  return faults;
}

std::vector<std::string> quoted_label_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    for (const std::string& label : quoted_texts(without_context(key))) {
      const std::string* translated = table.find(label);
      // Quoted words that are no key of this table, or have no translation yet, give nothing to
      // compare with.
      if (label == key || !translated || translated->empty()) continue;
      // Searches the whole translation and ignores the quote marks, so a language may use its own.
      // If "Save" is translated as "Speichern", a key that quotes 'Save' needs "Speichern"
      // somewhere in its translation.
      if (value.find(*translated) != std::string::npos) continue;
      faults.push_back(std::string(name) + ": " + shown(key) + " quotes the label " + shown(label) +
                       ", its translation lacks that label's translation " + shown(*translated));
    }
  }
  return faults;
}

// Cuts the kept words out of each translation and looks for Vietnamese letters in what remains.
// `keep` must hold the longest words first and no empty one, as read_keep_list returns it: an
// empty word would match at the same place forever.
std::vector<std::string> vietnamese_faults(const TableFile& table, std::string_view name,
                                           const std::vector<std::string>& keep) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    std::string rest = value;
    for (const std::string& word : keep) {
      std::string without;
      std::size_t from = 0;
      for (std::size_t at = rest.find(word); at != std::string::npos; at = rest.find(word, from)) {
        // A blank takes the word's place, so that the text before and after it cannot join into
        // another kept word. For the word "ab", "1ab2" becomes "1 2".
        without.append(rest, from, at - from).push_back(' ');
        from = at + word.size();
      }
      rest = without.append(rest, from);
    }
    std::string letters;
    for (char32_t cp : util::decode_utf8(rest)) {
      if (is_vietnamese_letter(cp)) util::append_utf8(letters, cp);
    }
    if (letters.empty()) continue;
    faults.push_back(std::string(name) + ": " + shown(key) + " has Vietnamese letters " + json_quote(letters) +
                     " in its translation " + shown(value) + " (keep.txt lists the words that may stay)");
  }
  return faults;
}

std::vector<std::string> context_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    const std::size_t mark = key.find("##");
    // The mark may neither start nor end the key: "##menu" lacks the text and "Open##" lacks the
    // context.
    if (mark != std::string::npos && (mark == 0 || mark + 2 == key.size())) {
      faults.push_back(std::string(name) + ": " + shown(key) +
                       " needs a text before its \"##\" and a context after it");
    }
    if (value.find("##") != std::string::npos) {
      faults.push_back(std::string(name) + ": " + shown(key) + " has \"##\" in its translation " + shown(value) +
                       " (a context belongs to the key only)");
    }
  }
  return faults;
}

std::vector<std::string> undrawable_faults(const TableFile& table, std::string_view name) {
  std::vector<std::string> faults;
  for (const auto& [key, value] : table.entries) {
    for (char32_t cp : util::decode_utf8(value)) {
      // Everything up to U+FFFF passes, whether or not a font has a glyph for it; above that only
      // the mapped emoji block does.
      if (cp <= 0xFFFF || (cp >= kDrawableFirst && cp <= kDrawableLast)) continue;
      faults.push_back(std::string(name) + ": " + shown(key) + " has " + code_point(cp) +
                       " in its translation, which the interface cannot draw (above U+FFFF, outside U+1F300..U+1F6FF)");
    }
  }
  return faults;
}

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  // Starts at 1, so the first entry of LANGS has no table, and check_keys reports a file named
  // after it as never read. Reordering LANGS changes which language that is.
  for (std::size_t i = 1; i < LANGS.size(); ++i) names.push_back(std::string(LANGS[i].code) + ".json");
  return names;
}

// An empty result means that no check found a fault. Both directories must exist, as iterating
// over a missing one throws; keep.txt may be absent, and then no word is exempt.
std::vector<std::string> check_keys(const std::filesystem::path& data_dir, const std::filesystem::path& src_dir) {
  const std::vector<UsedText> used = collect_tree(src_dir);
  const std::filesystem::path keep_file = data_dir / "keep.txt";
  const std::vector<std::string> keep =
      std::filesystem::exists(keep_file) ? read_keep_list(read_file(keep_file)) : std::vector<std::string>{};
  const std::vector<std::string> names = table_names();
  std::vector<std::string> faults;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".json" && std::find(names.begin(), names.end(), name) == names.end()) {
      faults.push_back(name + ": not the table of an interface language (LANGS), so the program never reads it");
    }
  }
  for (const std::string& name : names) {
    const std::filesystem::path path = data_dir / name;
    if (!std::filesystem::exists(path)) {
      faults.push_back(name + ": no such table; every interface language has one");
      // Without this the absent file would read as an empty text and bring further faults about
      // its contents.
      continue;
    }
    TableFile table = read_table_file(read_file(path), name);
    // Moves only the faults out; the entries and file_order remain for the checks that follow.
    append(faults, std::move(table.faults));
    append(faults, key_set_faults(table, name, used));
    append(faults, placeholder_faults(table, name));
    append(faults, edge_space_faults(table, name));
    append(faults, symbol_faults(table, name));
    append(faults, quoted_label_faults(table, name));
    append(faults, context_faults(table, name));
    // The English table alone may contain Vietnamese letters freely.
    if (name != "en.json") append(faults, vietnamese_faults(table, name, keep));
    append(faults, undrawable_faults(table, name));
  }
  return faults;
}

std::string json_quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Writes the layout that read_member demands: one blank, the key, a colon, the value, and a comma
// on all but the last line. std::sort compares bytes, the same order that key_set_faults checks.
std::string write_table(std::vector<std::pair<std::string, std::string>> entries) {
  if (entries.empty()) return "{}\n";
  std::sort(entries.begin(), entries.end());
  std::string out = "{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += ' ';
    out += json_quote(entries[i].first);
    out += ": ";
    out += json_quote(entries[i].second);
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  return out + "}\n";
}

// Returns nothing for a text that does not read as a table, so a caller can tell that from an
// empty table, which gives "{}\n".
std::optional<std::string> canonical_table(std::string_view text) {
  json::Result<std::map<std::string, std::string>> read = json::read_value<std::map<std::string, std::string>>(text);
  if (!read) return std::nullopt;
  return write_table({std::make_move_iterator(read->begin()), std::make_move_iterator(read->end())});
}

// Prepares a line for each used key the table lacks, in byte order, with the English translation
// as the value to replace, or the key itself if English lacks it too. Each line ends in a comma
// and has no leading blank, so a pasted line still needs the table's layout.
std::vector<std::string> missing_member_lines(const TableFile& table, const TableFile& english,
                                              const std::vector<UsedText>& used) {
  std::vector<std::string> lines;
  for (const auto& [key, where] : first_uses(used)) {
    if (table.find(key)) continue;
    const std::string* in_english = english.find(key);
    lines.push_back(json_quote(key) + ": " + json_quote(in_english ? *in_english : key) + ",");
  }
  return lines;
}

}  // namespace tarnis::i18n::check

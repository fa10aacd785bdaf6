// The viewer page as served: the embedded document's structure, and its
// translation into another language without breaking the HTML around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "remote/page.hpp"

namespace tarnis::remote {
namespace {

// Counts matches that do not overlap: the search resumes after the whole match, so "aa" is found
// once in "aaa". The part must not be empty, or the search would resume at the same position
// forever.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The text of every <script> element, one after the other.
std::string script_text(std::string_view page) {
  std::string scripts;
  // Each round leaves open at the closing tag. That tag has a slash after "<", so it does not
  // match "<script" and the next search moves on to the following element. A start tag without its
  // end stops the scan and keeps what was gathered so far.
  for (std::size_t open = page.find("<script"); open != std::string_view::npos; open = page.find("<script", open)) {
    const std::size_t body = page.find('>', open);
    const std::size_t close = page.find("</script>", body);
    if (body == std::string_view::npos || close == std::string_view::npos) break;
    scripts.append(page.substr(body + 1, close - body - 1));
    open = close;
  }
  return scripts;
}

// "P<i + 1>" and the rest (appended: GCC 12 warns falsely on "P" + text).
std::string numbered(std::size_t i, std::string_view rest) {
  std::string text(1, 'P');
  return text.append(std::to_string(i + 1)).append(rest);
}

// For tests that change the language, which outlives a single test. TearDown also runs after a
// failed assertion, so the next test finds "vi" again.
class ViewerPageLanguage : public testing::Test {
 protected:
  void TearDown() override { i18n::set_language("vi"); }
};

TEST(ViewerPage, EmbeddedDocumentHasItsPartsAndKeepsTextsOutOfTheScript) {
  const std::string_view page = embedded_page();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(count_of(page, "<html lang=\"vi\">"), 1u);
  EXPECT_EQ(count_of(page, "<html"), 1u);

  // The body's parts, in the order the page stacks them.
  std::size_t last = 0;
  for (std::string_view part : {"<canvas id=\"c\"", "id=\"msg\"", "id=\"bar\"", "id=\"mMirror\" class=\"on\"",
                                "id=\"mFree\"", "id=\"mCtl\"", "id=\"presets\"", "data-p=\"foh\"", "data-p=\"front\"",
                                "data-p=\"back\"", "data-p=\"overview\"", "id=\"bQ\"", "id=\"bFs\"", "id=\"st\"",
                                "id=\"toast\""}) {
    // Takes the first occurrence in the whole page, so a part that also appeared ahead of its
    // predecessor would fail the order check.
    const std::size_t at = page.find(part);
    ASSERT_NE(at, std::string_view::npos) << part;
    EXPECT_GT(at, last) << part;
    last = at;
  }

  const std::string script = script_text(page);
  // Without a minimum size, the searches below that expect no match would also pass on an empty
  // script.
  ASSERT_GT(script.size(), 1000u);
  // A phrase has to be on the page to be replaced there, and must stay out of the script, which
  // the escaping test expects to come through translation unchanged.
  for (std::size_t i = 0; i < PAGE_PHRASES.size(); ++i) {
    EXPECT_NE(page.find(PAGE_PHRASES[i]), std::string_view::npos) << "phrase " << i + 1 << " is not on the page";
    EXPECT_EQ(script.find(PAGE_PHRASES[i]), std::string::npos) << "phrase " << i + 1 << " stands in the script";
  }
  // Text reaches the document only as text: never parsed as markup.
  EXPECT_EQ(page.find("innerHTML"), std::string_view::npos);
  EXPECT_EQ(page.find("outerHTML"), std::string_view::npos);
  EXPECT_EQ(page.find("insertAdjacentHTML"), std::string_view::npos);
  EXPECT_EQ(page.find("document.write"), std::string_view::npos);
  EXPECT_NE(script.find("createImageBitmap("), std::string::npos);
}

TEST_F(ViewerPageLanguage, VietnameseIsTheEmbeddedPageByteForByte) {
  i18n::set_language("vi");
  EXPECT_EQ(localized_page("vi"), embedded_page());
  // Answers "x" for whatever it is asked, so an unchanged page shows that for "vi" the
  // translator's answers are not used.
  const auto any = [](std::string_view) { return std::string_view("x"); };
  EXPECT_EQ(localize_page(embedded_page(), "vi", any), embedded_page());
}

// Were phrase 19 replaced first, phrases 3 and 6 would contain "OWN VIEW" and no longer match
// their own entries. The capitals tell the short translation from the "Own view" inside the longer
// ones.
TEST(ViewerPage, LongerPhrasesAreTranslatedWholeBeforeTheirParts) {
  // Phrase 19 ("Góc riêng") stands inside phrases 3 and 6.
  const std::map<std::string_view, std::string_view> english = {
      {PAGE_PHRASES[2], "Turn sideways for a bigger picture — or choose Own view"},
      {PAGE_PHRASES[5], "Own view: swipe to turn, pinch to zoom"},
      {PAGE_PHRASES[18], "OWN VIEW"},
  };
  const auto translate = [&](std::string_view phrase) {
    const auto found = english.find(phrase);
    return found == english.end() ? phrase : found->second;
  };
  const std::string page = localize_page(embedded_page(), "en", translate);
  EXPECT_EQ(count_of(page, "<html lang=\"en\">"), 1u);
  EXPECT_EQ(count_of(page, "lang=\"vi\""), 0u);
  EXPECT_EQ(count_of(page, english.at(PAGE_PHRASES[2])), 1u);
  EXPECT_EQ(count_of(page, english.at(PAGE_PHRASES[5])), 1u);
  EXPECT_EQ(count_of(page, ">OWN VIEW<"), 1u);  // the button's own label
  // Covers the places inside phrases 3 and 6 too, since the count runs over the whole page.
  EXPECT_EQ(count_of(page, PAGE_PHRASES[18]), 0u);
  // A phrase without a translation stays as it is.
  EXPECT_EQ(count_of(page, PAGE_PHRASES[0]), 1u);
}

TEST_F(ViewerPageLanguage, EnglishPageComesFromTheTables) {
  // Has to come before the tr() calls below, which take no language argument and so depend on the
  // one set here.
  i18n::set_language("en");
  const std::string page = localized_page("en");
  EXPECT_EQ(count_of(page, "<html lang=\"en\">"), 1u);
  EXPECT_EQ(count_of(page, "<html lang=\"vi\">"), 0u);
  EXPECT_NE(page.find(escape_html(i18n::tr(PAGE_PHRASES[2]))), std::string::npos);
  EXPECT_NE(page.find(escape_html(i18n::tr(PAGE_PHRASES[5]))), std::string::npos);
}

TEST(ViewerPage, TranslationsAreEscapedSoTheMarkupStaysAsWritten) {
  // Every translation carries the characters that would end an attribute,
  // open a tag or start a character reference.
  std::vector<std::string> hostile;
  for (std::size_t i = 0; i < PAGE_PHRASES.size(); ++i) {
    hostile.push_back(numbered(i, " l'image \"q\" <i>&amp; x > y"));
  }
  // Uses the position found as an index without checking for the end, so it may only be asked for
  // entries of PAGE_PHRASES. The views it returns point into hostile, which must not change while
  // the page is built.
  const auto translate = [&](std::string_view phrase) {
    const auto at = std::find(PAGE_PHRASES.begin(), PAGE_PHRASES.end(), phrase);
    return std::string_view(hostile[static_cast<std::size_t>(at - PAGE_PHRASES.begin())]);
  };
  const std::string_view source = embedded_page();
  const std::string page = localize_page(source, "fr", translate);

  for (std::size_t i = 0; i < hostile.size(); ++i) {
    // The "&amp;" in the input becomes "&amp;amp;", so a reader sees the translation's own
    // characters and not a decoded reference.
    const std::string escaped = numbered(i, " l&#39;image &quot;q&quot; &lt;i&gt;&amp;amp; x &gt; y");
    EXPECT_NE(page.find(escaped), std::string::npos) << "phrase " << i + 1;
    EXPECT_EQ(page.find(hostile[i]), std::string::npos) << "phrase " << i + 1 << " went in unescaped";
  }
  // Not one tag, attribute quote or apostrophe more than the source has.
  for (std::string_view mark : {"<", "\"", "'"}) EXPECT_EQ(count_of(page, mark), count_of(source, mark)) << mark;
  EXPECT_EQ(script_text(page), script_text(source));
}

// The last case shows that text already escaped is escaped again, so a text must pass through the
// function just once. Characters outside ASCII are left as they are.
TEST(ViewerPage, EscapeHtmlWritesTheFiveMarkupCharactersAsReferences) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"plain — chữ", "plain — chữ"},
      {"a&b", "a&amp;b"},
      {"<b>", "&lt;b&gt;"},
      {"\"x\"", "&quot;x&quot;"},
      {"l'image", "l&#39;image"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarnis::remote

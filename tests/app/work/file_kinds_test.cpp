/*
 * Checks file_kind against a table of paths, from known extensions in mixed case to names that
 * must come out Unsupported.
 */
#include "app/work/jobs_file_kinds.hpp"

#include <gtest/gtest.h>

namespace tarnis::app {
namespace {

TEST(FileKinds, ByLowerCasedTextAfterTheLastDot) {
  struct Case {
    const char* path;
    FileKind kind;
  };
  // In "/shows/a.b/show.TARNIS.JSON" only "JSON" counts, so it matches like "data.json"; a dot in
  // a folder's name gives the file inside no kind.
  const Case cases[] = {
      {"STAGE.SKP", FileKind::Model},
      {"/shows/a.b/show.TARNIS.JSON", FileKind::Project},
      {"data.json", FileKind::Project},
      {"advanced_output.XML", FileKind::ResolumeXml},
      {"map.Pdf", FileKind::LedMap},
      {"x.jpeg", FileKind::Picture},
      {"x.TGA", FileKind::Picture},
      {"clip.webm", FileKind::Video},
      {"clip.M4V", FileKind::Video},
      {"song.aiff", FileKind::Music},
      {"song.caf", FileKind::Music},
      {".skp", FileKind::Model},
      {"README", FileKind::Unsupported},
      {"notes.txt", FileKind::Unsupported},
      {"folder.skp/inside", FileKind::Unsupported},
      {"trailing.", FileKind::Unsupported},
      {"", FileKind::Unsupported},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace tarnis::app

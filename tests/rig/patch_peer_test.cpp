// The patch sheet against a spreadsheet-side CSV implementation: Python's
// csv module reads what we write field for field, and what it writes (Excel
// dialect: CRLF, minimal quoting) our import reads back.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lights/detect.hpp"
#include "lights/fixture_types.hpp"
#include "lights/patch.hpp"
#include "project/lights_config.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::lights {
namespace {

// Reads the sheet, writes each row as its field count and hex-encoded fields,
// then writes the sheet again with every universe + 10 and address + 1.
constexpr const char* kScript = R"(
import csv, sys
src, fields_out, changed = sys.argv[1:4]
with open(src, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
with open(fields_out, 'w', encoding='utf-8') as out:
    for r in rows:
        out.write(' '.join([str(len(r))] + [x.encode('utf-8').hex() for x in r]) + '\n')
with open(changed, 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    w.writerow(rows[0])
    for r in rows[1:]:
        r[2] = str(int(r[2]) + 10)
        r[3] = str(int(r[3]) + 1)
        w.writerow(r)
)";

// Gives two lower-case digits per byte, the same form as Python's bytes.hex(), so both sides can
// be compared as text. Looping over unsigned char matters: a UTF-8 byte such as 0xC4 would be
// negative as a signed char and would not print as "c4".
std::string hex(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

// Binary mode keeps CRLF pairs as they are, which the line-ending check further down relies on. A
// file that can't be opened reads as an empty string, so the comparison fails instead of throwing.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PatchSheetPeer, PythonCsvReadsOurSheetAndWritesOneWeImport) {
  // Without Python the test is skipped on a developer's machine but fails in CI, so the check
  // can't drop out of CI unnoticed.
  if (!test::program_available("python3")) {
    if (test::in_ci()) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  detect::DetectionResult d;
  // Display name first, key second. Between them the texts hold quotes, commas and multi-byte
  // UTF-8, so a quoting or encoding slip shows up in the hex dump.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Đèn \"Beam\", 7R", "key,\"one\""}, {"Máy chiếu sân khấu", "Máy chiếu#2"}};
  for (std::size_t g = 0; g < names.size(); ++g) {
    d.groups.push_back({names[g].second, names[g].first, 3, 0.5F, detect::kind_code::kBeam});
    for (int k = 0; k < 3; ++k) {
      detect::DetectedFixture f;
      f.group = g;
      // x runs -1.0, 0.25, 1.5, all exact in binary, so two-decimal formatting has no rounding
      // ties to disagree on.
      f.centre = {static_cast<float>(k) * 1.25F - 1.0F, -0.5F, 9.0F};
      d.fixtures.push_back(f);
    }
  }
  project::LightsConfig config;
  ASSERT_TRUE(sync_types(config, d.groups));
  // A comma, a quote and a line break in one field: the reader must keep the break as data and not
  // start a new row.
  config.types[0].channels = "pan, \"tilt\"\ndimmer";
  const std::string sheet = patch_sheet_csv(config, d);

  const test::TempDir dir("tarnis-patch-peer");
  std::ofstream(dir / "sheet.csv", std::ios::binary) << sheet;
  ASSERT_EQ(test::run_program("python3", {"-c", kScript, (dir / "sheet.csv").string(), (dir / "fields.txt").string(),
                                          (dir / "changed.csv").string()}),
            0);

  // What we meant each row to hold.
  std::vector<std::vector<std::string>> rows = {
      {"Loai", "STT", "Universe", "Dia chi", "So kenh", "Kenh", "X (m)", "Y (m)", "Z (m)", "Ma loai"}};
  // Addresses as they stand before the import, which overwrites the patches. They serve both the
  // expected rows and the final shifted check.
  std::vector<std::vector<DmxStart>> before;
  for (std::size_t g = 0; g < d.groups.size(); ++g) {
    const project::TypeConfig& t = config.types[g];
    before.push_back(fixture_addresses(t, 3));
    for (int k = 0; k < 3; ++k) {
      // Fixtures were appended group by group, three to a group, so fixture k of group g sits at g
      // * 3 + k.
      const glm::vec3 c = d.fixtures[g * 3 + k].centre;
      rows.push_back({d.groups[g].name, std::to_string(k + 1), std::to_string(before[g][k].first),
                      std::to_string(before[g][k].second), std::to_string(footprint(t)), t.channels,
                      fmt::format("{:.2f}", c.x), fmt::format("{:.2f}", c.y), fmt::format("{:.2f}", c.z),
                      d.groups[g].key});
    }
  }
  std::string expected;
  for (const auto& row : rows) {
    // The script starts each line with the row's field count, and all rows, header included, have
    // ten columns.
    expected += "10";
    for (const std::string& field : row) expected += " " + hex(field);
    expected += "\n";
  }
  EXPECT_EQ(read_file(dir / "fields.txt"), expected);

  const std::string changed = read_file(dir / "changed.csv");
  // Python's default csv writer ends rows with CRLF. This proves that the import below is really
  // fed that form.
  EXPECT_NE(changed.find("\r\n"), std::string::npos);
  // Two groups of three fixtures give six imported rows; the header is not counted.
  EXPECT_EQ(patch_sheet_import(config, d.groups, changed), 6U);
  for (std::size_t g = 0; g < d.groups.size(); ++g) {
    ASSERT_EQ(config.types[g].patch.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(config.types[g].patch[k], DmxStart(before[g][k].first + 10, before[g][k].second + 1));
    }
  }
}

}  // namespace
}  // namespace tarnis::lights

// Short preset names as phone viewers and self-test scripts send them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stage/stage_presets.hpp"

namespace tarnis::stage {
namespace {

using namespace project;

TEST(StagePresetIndex, NamesInTableOrderAndNothingElse) {
  // The last name is four characters long, null byte included, so a lookup that stopped at the
  // terminator would take it for "foh" and return 0. Upper case, a trailing space and the empty
  // name must give nullopt too.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases{
      {"foh", 0},   {"front", 1}, {"back", 2},   {"overview", 3},       {"top", 4},
      {"left", 5},  {"right", 6}, {"stage", 7},  {"main", std::nullopt}, {"", std::nullopt},
      {"FOH", std::nullopt},      {"stage ", std::nullopt},              {std::string("foh\0", 4), std::nullopt},
  };
  for (const auto& [name, index] : cases) EXPECT_EQ(stage_preset_index(name), index) << name;
}

}  // namespace
}  // namespace tarnis::stage

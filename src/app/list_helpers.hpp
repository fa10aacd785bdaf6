#pragma once
// Small list rules of the application shell that several callers share, so
// that each rule is written once. All pure.
//
// White space here is Unicode's White_Space (the 25 code points of
// util::is_white_space), the same set util::trim strips, so that splitting
// and trimming agree on what a blank is.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis::app {

// The lines of a self-test script: split at line feeds (a carriage return
// before one goes too), each trimmed, without empty lines and without lines
// whose first character is "#"; file order.
std::vector<std::string> autotest_lines(std::string_view text);

// The pieces of `text` between runs of white space, empty pieces dropped.
// Slices of `text`, which must outlive them.
std::vector<std::string_view> split_words(std::string_view text);
// The n-th of those pieces (from 0), empty when there are fewer.
std::string_view word_at(std::string_view text, std::size_t n);

// An ImGui id of a row in a list: `literal` followed by the row's index.
std::string indexed_id(std::string_view literal, std::size_t index);

// Width and height in pixels, as the project's comp_size.
using CompSize = std::array<std::uint32_t, 2>;

// Entry 0 is the main composition: the size of the pictures it receives once
// known, else the project's size. Entry k >= 1 is extra composition k: its
// own size when it has one, else 1920 x 1080.
std::vector<CompSize> comp_sizes(std::optional<CompSize> main_received, CompSize project_size,
                                 std::span<const std::optional<CompSize>> extras);

}  // namespace tarnis::app

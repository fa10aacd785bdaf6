#pragma once
#include <cstddef>
#include <cstdint>

namespace tarnis::util::detail {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Sorted, disjoint ranges of code points having the property.
extern const CodeRange kAlphabeticRanges[];
extern const std::size_t kAlphabeticRangeCount;
extern const CodeRange kCasedRanges[];
extern const std::size_t kCasedRangeCount;
extern const CodeRange kCaseIgnorableRanges[];
extern const std::size_t kCaseIgnorableRangeCount;

}  // namespace tarnis::util::detail

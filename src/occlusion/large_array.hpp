#pragma once
// The grid's and the cubes' arrays are read at scattered places every frame
// (a march's bricks, an avoidance search's texels): tens of megabytes that
// with small pages miss the address translation cache on most reads as well
// as the data caches. They are made in memory asked to be backed by large
// pages, before anything is written there.

#include <cstddef>
#include <vector>

#include "platform/memory.hpp"

namespace tarnis::occlusion {

// `v` as `n` copies of `value`; fresh memory is advised for large pages
// before it is filled (memory `v` already holds is reused as it is).
template <typename T>
void assign_large(std::vector<T>& v, std::size_t n, const T& value) {
  if (v.capacity() < n) {
    std::vector<T> fresh;
    fresh.reserve(n);
    platform::advise_large_pages(fresh.data(), n * sizeof(T));
    v = std::move(fresh);
  }
  v.assign(n, value);
}

}  // namespace tarnis::occlusion

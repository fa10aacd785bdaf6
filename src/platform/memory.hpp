#pragma once
// Hints to the operating system about large buffers.

#include <cstddef>

namespace tarnis::platform {

// Asks for large pages behind the whole 2 MiB blocks of [data, data + bytes)
// before anything is written there: filling a buffer of hundreds of
// megabytes otherwise spends most of its time faulting in small pages.
// Advice only; where the system has no such thing, nothing happens.
void advise_large_pages(void* data, std::size_t bytes);

}  // namespace tarnis::platform

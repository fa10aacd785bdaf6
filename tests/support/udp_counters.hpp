#pragma once
// The kernel's UDP counters of this network namespace (/proc/net/snmp).

#include <cstdint>

namespace tarnis::test {

// The counter named `name` ("OutDatagrams", "RcvbufErrors" ...); 0 when the
// file or the counter is missing.
std::uint64_t udp_counter(const char* name);

}  // namespace tarnis::test

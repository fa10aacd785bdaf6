#include "support/udp_counters.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace tarnis::test {

std::uint64_t udp_counter(const char* wanted) {
  std::ifstream in("/proc/net/snmp");
  std::string names;
  std::string values;
  // The file pairs a line of names with a line of values, per protocol.
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("Udp:", 0) != 0) continue;
    std::istringstream n(names);
    std::istringstream v(values);
    std::string name;
    std::string value;
    while (n >> name && v >> value) {
      if (name == wanted) return std::stoull(value);
    }
  }
  return 0;
}

}  // namespace tarnis::test

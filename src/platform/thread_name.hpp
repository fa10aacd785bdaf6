#pragma once
#include <string>

namespace tarnis::platform {

// Names the calling thread for debuggers and crash reports. The system name
// may be shortened (15 bytes on Linux); current_thread_name keeps it whole.
void set_current_thread_name(const std::string& name);

// The name given through set_current_thread_name, or empty.
const std::string& current_thread_name();

}  // namespace tarnis::platform

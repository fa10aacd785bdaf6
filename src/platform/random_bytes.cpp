/*
 * Fills the caller's buffer from the system's random source, looping in each platform's branch
 * until every byte is written. An empty buffer succeeds without a system call. After an error the
 * buffer may be partly filled, so its contents must not be used.
 */
#include "platform/random_bytes.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#if defined(_MSC_VER)
#pragma comment(lib, "bcrypt")
#endif
#elif defined(__linux__)
#include <cerrno>
#include <sys/random.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace tarnis::platform {

util::Result<> random_bytes(std::span<std::uint8_t> out) {
#if defined(_WIN32)
  std::size_t done = 0;
  while (done < out.size()) {
    // ULONG has 32 bits, so a larger size_t would be truncated; pieces of at most 1 MiB always
    // fit.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return util::Error("system random source failed: status " + std::to_string(status));
    done += chunk;
  }
  return {};
#elif defined(__linux__)
  std::size_t done = 0;
  while (done < out.size()) {
    // May return fewer bytes than asked for, hence the running offset. With flags 0 it waits until
    // the kernel's pool is initialised.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return util::Error("system random source failed: " + std::generic_category().message(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
#else
  // getentropy gives at most 256 bytes per call.
  std::size_t done = 0;
  while (done < out.size()) {
    // A 600-byte buffer is filled as 256, 256 and 88.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, 256);
    if (getentropy(out.data() + done, chunk) != 0) {
      return util::Error("system random source failed: " + std::generic_category().message(errno));
    }
    done += chunk;
  }
  return {};
#endif
}

}  // namespace tarnis::platform

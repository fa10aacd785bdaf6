#pragma once
// NDI discovery: the "ndi-find" thread keeps the list of the network's NDI
// sources, so that the comp source picker can offer them and NDI inputs can
// be given their source's address. One pass a second at most: the thread
// waits up to a second for the runtime to report a change, then, when the
// list differs from the one published, publishes a new one.
//
// A published list is never changed: readers (the interface thread each
// frame) take a pointer to it under the lock and read it without the lock,
// for as long as they hold it. A list of a thousand names costs them a
// pointer copy, never a thousand string copies.
//
// The finder owns its thread (platform/worker.hpp). stop() asks it to end
// after its current wait; dropping the finder also joins it, waiting at most
// a quarter of a second, after which the reaper joins a thread still in the
// runtime's wait. A session that changes the addresses to ask starts a new
// finder before dropping the old one, so two threads may run side by side
// for up to a second.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker.hpp"
#include "video/frame.hpp"
#include "video/ndi_lib.hpp"

namespace tarnis::video::ndi {

// One published list: never changed once published.
struct SourceSnapshot {
  std::vector<NdiSource> sources;  // sorted by name, then url, byte-wise
  std::vector<std::string> names;  // the sources' names, in the same order
};

// The names of a published list; the pointer keeps its whole list alive.
using SourceNames = std::shared_ptr<const std::vector<std::string>>;

// The list one finder keeps, shared with its thread.
class SourceList {
 public:
  SourceList();
  // The list now published; never null (empty before the first pass).
  std::shared_ptr<const SourceSnapshot> current() const;
  // Publishes `sources` (sorted as above) unless they equal the list
  // already published; readers holding the old list keep it.
  void publish(std::vector<NdiSource> sources);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const SourceSnapshot> current_;
};

class NdiFinder {
 public:
  // Starts "ndi-find" over `lib`, asking also the comma-separated addresses
  // of `extra_ips`. A thread the system refuses is logged, and the finder's
  // list stays empty.
  static NdiFinder start(std::shared_ptr<const NdiLib> lib, std::string extra_ips);

  NdiFinder(NdiFinder&&) noexcept = default;
  NdiFinder& operator=(NdiFinder&& other) noexcept;
  NdiFinder(const NdiFinder&) = delete;
  NdiFinder& operator=(const NdiFinder&) = delete;
  // Stops the thread and joins it (bounded: see above).
  ~NdiFinder();

  // A copy of the current list.
  std::vector<NdiSource> sources() const;
  const std::shared_ptr<SourceList>& list() const { return list_; }
  // Sets the stop flag; does not wait.
  void stop();

 private:
  NdiFinder(std::shared_ptr<SourceList> list, platform::Worker worker)
      : list_(std::move(list)), worker_(std::move(worker)) {}

  std::shared_ptr<SourceList> list_;
  platform::Worker worker_;  // holds the stop flag
};

// The names of `list`'s sources in list order, as published: taken under
// its lock (the finder's thread publishes at any moment), read without it.
// Never null.
SourceNames source_names(const SourceList& list);

// An empty list of names, shared (no allocation per call).
SourceNames no_source_names();

// The extra addresses as handed to the runtime: the text trimmed, with
// "127.0.0.1" appended unless one of its comma-separated pieces is already
// that, so that this machine is always asked too. None when the text holds
// a NUL byte (it cannot be passed as a C string).
std::optional<std::string> finder_extra_ips(std::string_view text);

// The body of "ndi-find": discovery passes until `stop` is set (tested
// before the first pass and after each), each publishing into `list`.
void run_finder(const std::shared_ptr<const NdiLib>& lib, const std::string& extra_ips, const StopFlag& stop,
                const std::shared_ptr<SourceList>& list);

}  // namespace tarnis::video::ndi

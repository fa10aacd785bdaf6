#include "video/ndi_finder.hpp"

#include <algorithm>
#include <tuple>
#include <system_error>
#include <utility>

#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::video::ndi {

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::uint32_t kWaitMs = 1000;

// The runtime's current sources as our records: entries without a name are
// skipped, a missing address is empty, and ill-formed UTF-8 is replaced.
std::vector<NdiSource> current_sources(const EntryPoints& api, void* finder) {
  std::uint32_t count = 0;
  const abi::Source* array = api.find_get_current_sources(finder, &count);
  std::vector<NdiSource> out;
  if (array == nullptr) return out;
  out.reserve(std::min<std::uint32_t>(count, 4096));
  for (std::uint32_t i = 0; i < count; ++i) {
    const abi::Source& source = array[i];
    if (source.name == nullptr) continue;
    out.push_back({util::to_valid_utf8(source.name), source.url != nullptr ? util::to_valid_utf8(source.url) : ""});
  }
  std::sort(out.begin(), out.end(),
            [](const NdiSource& a, const NdiSource& b) { return std::tie(a.name, a.url) < std::tie(b.name, b.url); });
  return out;
}

}  // namespace

std::optional<std::string> finder_extra_ips(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out(util::trim(text));
  bool has_loopback = false;
  std::string_view rest = out;
  while (true) {
    const std::size_t comma = rest.find(',');
    if (util::trim(rest.substr(0, comma)) == kLoopback) has_loopback = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!has_loopback) {
    if (!out.empty()) out += ',';
    out += kLoopback;
  }
  return out;
}

NdiFinder NdiFinder::start(std::shared_ptr<const NdiLib> lib, std::string extra_ips) {
  auto list = std::make_shared<SourceList>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  platform::Worker worker;
  try {
    worker = platform::Worker("ndi-find", stop, [lib = std::move(lib), extra_ips = std::move(extra_ips), stop, list] {
      run_finder(lib, extra_ips, stop, list);
    });
  } catch (const std::system_error& e) {
    // Without the thread the list simply stays empty, as when the runtime
    // refuses to make a finder: NDI inputs still connect by name.
    util::logger("tarnis::video::ndi")->error("could not start the ndi-find thread: {}", e.code().message());
  }
  return NdiFinder(std::move(list), std::move(worker));
}

NdiFinder& NdiFinder::operator=(NdiFinder&& other) noexcept {
  if (this != &other) {
    // This finder's thread is stopped and joined before the other's is taken.
    worker_ = std::move(other.worker_);
    list_ = std::move(other.list_);
  }
  return *this;
}

NdiFinder::~NdiFinder() { worker_.finish(); }

void NdiFinder::stop() { worker_.request_stop(); }

namespace {

const std::shared_ptr<const SourceSnapshot>& empty_snapshot() {
  static const auto empty = std::make_shared<const SourceSnapshot>();
  return empty;
}

}  // namespace

SourceList::SourceList() : current_(empty_snapshot()) {}

std::shared_ptr<const SourceSnapshot> SourceList::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SourceList::publish(std::vector<NdiSource> sources) {
  if (current()->sources == sources) return;  // only this list's thread publishes
  auto fresh = std::make_shared<SourceSnapshot>();
  fresh->names.reserve(sources.size());
  for (const NdiSource& source : sources) fresh->names.push_back(source.name);
  fresh->sources = std::move(sources);
  std::shared_ptr<const SourceSnapshot> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(current_, std::move(fresh));
  }
  // The old list, when nobody reads it any more, is released outside the lock.
}

SourceNames source_names(const SourceList& list) {
  std::shared_ptr<const SourceSnapshot> snapshot = list.current();
  const std::vector<std::string>* names = &snapshot->names;
  return SourceNames(std::move(snapshot), names);
}

SourceNames no_source_names() {
  const std::shared_ptr<const SourceSnapshot>& empty = empty_snapshot();
  return SourceNames(empty, &empty->names);
}

std::vector<NdiSource> NdiFinder::sources() const {
  if (!list_) return {};
  return list_->current()->sources;
}

void run_finder(const std::shared_ptr<const NdiLib>& lib, const std::string& extra_ips, const StopFlag& stop,
                const std::shared_ptr<SourceList>& list) {
  const EntryPoints& api = lib->api();
  const std::optional<std::string> ips = finder_extra_ips(extra_ips);
  const abi::FindCreate settings{true, nullptr, ips ? ips->c_str() : nullptr};
  void* finder = api.find_create_v2(&settings);
  if (finder == nullptr) {
    util::logger("tarnis::video::ndi")->error("NDI find_create failed");
    return;
  }
  while (!stop->load()) {
    // Its result only says whether something changed; the list is read
    // either way.
    (void)api.find_wait_for_sources(finder, kWaitMs);
    list->publish(current_sources(api, finder));
  }
  api.find_destroy(finder);
}

}  // namespace tarnis::video::ndi

#include "video/ndi_lib.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "i18n/i18n.hpp"
#include "platform/env.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::video::ndi {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 4> kDirVariables = {"NDI_RUNTIME_DIR_V6", "NDI_RUNTIME_DIR_V5",
                                                      "NDI_RUNTIME_DIR_V4", "NDI_LIB_DIR"};

constexpr std::array<const char*, 1> kWindowsFileNames = {"Processing.NDI.Lib.x64.dll"};
constexpr std::array<const char*, 8> kWindowsInstallDirs = {
    "C:\\Program Files\\NDI\\NDI 6 Runtime\\v6",  "C:\\Program Files\\NDI\\NDI 5 Runtime\\v5",
    "C:\\Program Files\\NDI\\NDI 6 Tools\\Runtime", "C:\\Program Files\\NDI\\NDI 5 Tools\\Runtime",
    "C:\\Program Files\\NDI\\NDI 6 SDK\\Bin\\x64",  "C:\\Program Files\\NDI\\NDI 5 SDK\\Bin\\x64",
    "C:\\Program Files\\Resolume Arena",           "C:\\Program Files\\Resolume Avenue",
};
// The runtime's major versions in order of preference, then the
// development link that an SDK install leaves.
constexpr std::array<const char*, 3> kLinuxFileNames = {"libndi.so.6", "libndi.so.5", "libndi.so"};
// The library's names on the system the program runs on.
constexpr std::span<const char* const> kFileNames =
    platform::kWindows ? std::span<const char* const>(kWindowsFileNames) : std::span<const char* const>(kLinuxFileNames);

// A path made from UTF-8 text (a std::filesystem::path from std::string
// would read it in the system's narrow encoding on Windows).
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

template <typename Fn>
void store(EntryPoints& api, Fn EntryPoints::*member, void* address) {
  api.*member = reinterpret_cast<Fn>(address);
}

// The entry points: the ten required ones in the order of EntryPoints
// (the first one missing is the error, "<name>: <loader error>"), then
// whichever optional ones the runtime has.
util::Result<EntryPoints> resolve(const platform::DynamicLibrary& library) {
  EntryPoints api;
  std::string missing;
  bool ok = true;
  auto need = [&](auto member, const char* name) {
    if (!ok) return;
    auto address = library.symbol(name);
    if (!address) {
      ok = false;
      missing = fmt::format("{}: {}", name, address.error().text());
      return;
    }
    store(api, member, *address);
  };
  need(&EntryPoints::initialize, "NDIlib_initialize");
  need(&EntryPoints::version, "NDIlib_version");
  need(&EntryPoints::find_create_v2, "NDIlib_find_create_v2");
  need(&EntryPoints::find_wait_for_sources, "NDIlib_find_wait_for_sources");
  need(&EntryPoints::find_get_current_sources, "NDIlib_find_get_current_sources");
  need(&EntryPoints::find_destroy, "NDIlib_find_destroy");
  need(&EntryPoints::recv_create_v3, "NDIlib_recv_create_v3");
  need(&EntryPoints::recv_capture_v2, "NDIlib_recv_capture_v2");
  need(&EntryPoints::recv_free_video_v2, "NDIlib_recv_free_video_v2");
  need(&EntryPoints::recv_destroy, "NDIlib_recv_destroy");
  if (!ok) return util::Error(missing);
  auto may = [&](auto member, const char* name) {
    if (auto address = library.symbol(name)) store(api, member, *address);
  };
  may(&EntryPoints::send_create, "NDIlib_send_create");
  may(&EntryPoints::send_destroy, "NDIlib_send_destroy");
  may(&EntryPoints::send_send_video_v2, "NDIlib_send_send_video_v2");
  may(&EntryPoints::send_get_no_connections, "NDIlib_send_get_no_connections");
  return api;
}

// A candidate made of one component is left to the loader's search; any
// other must exist, or it is skipped without a word.
bool worth_trying(const fs::path& candidate) {
  if (!candidate.has_parent_path()) return true;
  std::error_code ignored;
  return fs::exists(candidate, ignored);
}

}  // namespace

std::vector<fs::path> library_candidates(const EnvLookup& env, const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> out;
  auto add_names = [&](const fs::path& dir) {
    for (const char* name : kFileNames) out.push_back(dir / name);
  };
  for (const char* variable : kDirVariables) {
    std::optional<std::string> value = env ? env(variable) : std::nullopt;
    // An empty value names no folder: joined, it would be a bare name,
    // which the end of the list tries anyway.
    if (!value || value->empty() || !util::is_valid_utf8(*value)) continue;
    add_names(path_from_utf8(*value));
  }
  if (exe_dir && !exe_dir->empty()) {
    add_names(*exe_dir);
    if constexpr (platform::kWindows) out.push_back(*exe_dir / "../Frameworks/libndi.dylib");
  }
  if constexpr (platform::kWindows) {
    for (const char* dir : kWindowsInstallDirs) add_names(fs::path(dir));
  }
  for (const char* name : kFileNames) out.emplace_back(name);
  return out;
}

std::vector<fs::path> library_candidates() {
  std::optional<fs::path> exe_dir;
  if (auto exe = platform::self_exe(); exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  return library_candidates([](const char* name) { return platform::get_env(name); }, exe_dir);
}

util::Result<std::shared_ptr<const NdiLib>> NdiLib::load() { return load_from(library_candidates()); }

util::Result<std::shared_ptr<const NdiLib>> NdiLib::load_from(std::span<const fs::path> candidates) {
  std::string last_error;
  for (const fs::path& candidate : candidates) {
    if (!worth_trying(candidate)) continue;
    const std::string shown = util::display_path(candidate);
    auto library = platform::DynamicLibrary::open(candidate);
    if (!library) {
      last_error = fmt::format("{}: {}", shown, library.error().text());
      continue;
    }
    auto api = resolve(*library);
    if (!api) {
      // The library goes with `library` at the end of this pass.
      last_error = fmt::format("{}: {}", shown, api.error().text());
      continue;
    }
    if (api->initialize() == 0) {
      last_error = fmt::format("{}: {}", shown, i18n::tr("NDIlib_initialize() trả về false (CPU không hỗ trợ?)"));
      continue;
    }
    const char* version = api->version();
    std::string version_text = version != nullptr ? util::to_valid_utf8(version) : std::string();
    return std::shared_ptr<const NdiLib>(
        std::make_shared<NdiLib>(std::move(library).value(), shown, std::move(version_text), *api));
  }
  return util::Error(i18n::tr_format(
      "Không tìm thấy thư viện NDI Runtime. Hãy cài 'NDI Tools' hoặc 'NDI Runtime' (https://ndi.video/tools/). {}",
      last_error));
}

}  // namespace tarnis::video::ndi

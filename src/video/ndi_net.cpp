/*
 * Reads back the user's saved network choice, turns such a choice into the JSON that the NDI
 * runtime loads, and points the runtime at the folder holding it. Reading runs from
 * load_net_settings through read_net_settings and read_capped to parse_net_settings, and a failure
 * at any stage comes out as an empty optional. Writing goes the other way: write_ndi_config stores
 * what ndi_config_text builds. init_config_env has to run before the runtime is loaded.
 */
#include "video/ndi_net.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/env.hpp"
#include "platform/file.hpp"
#include "platform/folders.hpp"
#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::video::ndi {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr const char* kConfigVariable = "NDI_CONFIG_DIR";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The file's bytes when it holds at most `limit` of them.
std::optional<std::string> read_capped(const fs::path& file, std::size_t limit) {
  std::unique_ptr<std::FILE, FileCloser> f(platform::open_file(file, "rb"));
  if (!f) return std::nullopt;
  // One byte more than allowed is requested, so an oversized file shows itself without a size
  // query: with a limit of 65536, a read of 65537 bytes means too long, while exactly 65536 still
  // passes.
  std::string text(limit + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), f.get());
  if (std::ferror(f.get()) != 0 || got > limit) return std::nullopt;
  text.resize(got);
  return text;
}

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

fs::path config_dir() { return platform::config_dir() / "ndi"; }

std::optional<NdiNetSettings> parse_net_settings(std::string_view text) {
  auto read = json::read_value<std::pair<std::string, project::NdiTransport>>(text);
  if (!read) return std::nullopt;
  return NdiNetSettings{std::move(read->first), read->second};
}

std::optional<NdiNetSettings> read_net_settings(const fs::path& file) {
  std::optional<std::string> text = read_capped(file, kMaxSettingsBytes);
  if (!text) return std::nullopt;
  return parse_net_settings(*text);
}

std::optional<NdiNetSettings> load_net_settings() { return read_net_settings(config_dir() / "velmorastage.json"); }

void init_config_env() {
  if (platform::get_env(kConfigVariable)) return;
  // The parsed values are discarded; reading them only proves that a usable choice was saved. The
  // runtime takes its values from its own file in the same folder.
  if (!load_net_settings()) return;
  // Start-up has no logger yet: a refusal simply leaves the runtime on its
  // own defaults, as without settings.
  (void)platform::set_env(kConfigVariable, util::display_path(config_dir()));
}

std::string ndi_config_text(const std::optional<std::string>& adapter, project::NdiTransport transport) {
  std::string allowed;
  if (adapter) {
    allowed = std::string(util::trim(*adapter));
    std::erase(allowed, '"');
  }
  // A backslash or a control byte would break the runtime's JSON, so the
  // address goes in as a proper JSON string.
  std::string line3 = "    ";
  // An empty address, or one that cannot be written as JSON, leaves only the indent on this line.
  // The trailing comma belongs to the item because the "rudp" entry follows it.
  if (!allowed.empty()) {
    auto quoted = json::write_compact(util::to_valid_utf8(allowed));
    if (quoted) line3 += "\"adapters\": { \"allowed\": [" + *quoted + "] },";
  }
  // Auto enables rudp alone, Multicast enables rudp and multicast, and Tcp enables tcp alone.
  const bool rudp = transport != project::NdiTransport::Tcp;
  const bool tcp = transport == project::NdiTransport::Tcp;
  const bool multicast = transport == project::NdiTransport::Multicast;
  std::string text = "{\n  \"ndi\": {\n" + line3 + "\n";
  text += std::string("    \"rudp\": { \"send\": { \"enable\": ") + flag(rudp) + " }, \"recv\": { \"enable\": " +
          flag(rudp) + " } },\n";
  text += std::string("    \"tcp\": { \"send\": { \"enable\": ") + flag(tcp) + " }, \"recv\": { \"enable\": " +
          flag(tcp) + " } },\n";
  text += std::string("    \"multicast\": { \"send\": { \"enable\": ") + flag(multicast) +
          " }, \"recv\": { \"enable\": " + flag(multicast) + " } }\n";
  text += "  }\n}\n";
  return text;
}

util::Result<void> write_ndi_config(const fs::path& folder, const std::optional<std::string>& adapter,
                                    project::NdiTransport transport) {
  std::error_code error;
  fs::create_directories(folder, error);
  // A folder that already exists is not an error here, so repeated saves go through.
  if (error) return util::Error(error.message());
  return project::atomic_write(folder / "ndi-config.v1.json", ndi_config_text(adapter, transport));
}

}  // namespace tarnis::video::ndi

#pragma once
// The NDI network settings: which network card NDI uses and over which
// transports. The runtime reads them from "ndi-config.v1.json" in the folder
// NDI_CONFIG_DIR names, once, when it loads. The program keeps its own NDI
// folder ("ndi" in its data folder) with the user's choice
// ("velmorastage.json", a JSON array: adapter text, transport name) and the
// runtime's file made from it; at start-up, before anything loads the
// runtime, it points NDI_CONFIG_DIR there unless the user set the variable.
// A change therefore applies at the next start of the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/outputs.hpp"
#include "util/result.hpp"

namespace tarnis::video::ndi {

struct NdiNetSettings {
  std::string adapter;  // IPv4 address of the card NDI should use; empty for all cards
  project::NdiTransport transport = project::NdiTransport::Auto;
  bool operator==(const NdiNetSettings&) const = default;
};

// The program's NDI folder: the data folder joined with "ndi".
std::filesystem::path config_dir();

// The settings file's text read: a JSON array of exactly the adapter text
// and a transport variant name, white space allowed around it. None for
// anything else.
std::optional<NdiNetSettings> parse_net_settings(std::string_view text);
// `file` read (at most 64 KiB) and parsed; none on any failure, a missing
// file included. Nothing is reported.
std::optional<NdiNetSettings> read_net_settings(const std::filesystem::path& file);
// config_dir() / "velmorastage.json" read.
std::optional<NdiNetSettings> load_net_settings();

// Start-up: when NDI_CONFIG_DIR is unset and the settings file reads, sets
// NDI_CONFIG_DIR to config_dir(). Call first thing in main, before logging
// and before any thread: it changes the process environment.
void init_config_env();

// The runtime's "ndi-config.v1.json": eight lines, each ending in a line
// feed. Line 3 holds the adapters item when `adapter`, trimmed of white
// space and stripped of double quotes, is not empty; otherwise only four
// blanks.
std::string ndi_config_text(const std::optional<std::string>& adapter, project::NdiTransport transport);

// Creates `folder` with its parents and writes ndi_config_text into
// folder / "ndi-config.v1.json"; the first file-system error otherwise.
util::Result<void> write_ndi_config(const std::filesystem::path& folder, const std::optional<std::string>& adapter,
                                    project::NdiTransport transport);

}  // namespace tarnis::video::ndi

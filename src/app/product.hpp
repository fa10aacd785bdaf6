#pragma once
// The product's own texts and file names, byte for byte: the window title,
// the save dialog's filter, the data folder and the files kept there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnis::app {

inline constexpr std::string_view kProductName = "Velmora Stage";
inline constexpr std::string_view kProductVersion = "0.11.0";
inline constexpr std::string_view kProductWithVersion = "Velmora Stage 0.11.0";
inline constexpr std::string_view kDataFolderName = "VelmoraStageDemo";
inline constexpr std::string_view kProjectFilterName = "Velmora Stage project";
inline constexpr std::string_view kAutosaveName = "last_session.tarnis.json";
inline constexpr std::string_view kPrefsName = "prefs.json";

// The window title: "Velmora Stage", then " — " and the project file's name,
// else the model file's name (frame_driver.cpp).
std::string window_title(const std::optional<std::filesystem::path>& own_file,
                         const std::optional<std::filesystem::path>& model_path);

}  // namespace tarnis::app

#pragma once
// Native file dialogs. On Linux the dialog is zenity, else kdialog, found on
// PATH and started with an argument list (never a shell): titles, folders
// and file names reach it as single arguments. Blocks until the user
// answers, so it runs on a worker ("dialog"), or until its stop flag is
// raised: the dialog program, and whatever it started, is then ended, so
// that a dialog left open neither holds the program's end nor outlives it.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnis::platform {

enum class DialogMode { PickFile, PickFiles, Save };

struct DialogFilter {
  std::string name;                     // shown to the user
  std::vector<std::string> extensions;  // without the dot: "skp", "json"
};

struct FileDialog {
  std::string title;
  std::vector<DialogFilter> filters;
  std::filesystem::path folder;  // empty: the dialog's own choice
  std::string file_name;         // Save: the suggested name
};

struct DialogAnswer {
  std::vector<std::filesystem::path> paths;  // empty: cancelled
  bool unavailable = false;                  // no dialog program on this machine
};

// The user's answer; cancelled (no paths) when `stop` was raised first.
DialogAnswer run_file_dialog(const FileDialog& dialog, DialogMode mode, const std::atomic<bool>* stop = nullptr);

}  // namespace tarnis::platform

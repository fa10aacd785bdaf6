#pragma once
// What opening a file does, by its extension: the text after the last dot
// of the file name, compared in ASCII lower case (STAGE.SKP is a model,
// show.TARNIS.JSON a project). Any .json is read as a project.

#include <filesystem>
#include <string>

namespace tarnis::app {

enum class FileKind { Model, Project, ResolumeXml, LedMap, Picture, Video, Music, Unsupported };

// The extension of the file name in lower case; empty without a dot.
std::string lower_extension(const std::filesystem::path& path);

FileKind file_kind(const std::filesystem::path& path);

}  // namespace tarnis::app

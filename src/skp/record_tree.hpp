#pragma once
// Reading the top of a model's record tree: the root record and its
// model-level records (materials, tags and tag folders, definitions, the
// current camera, default face colours, scenes). Definitions are read in
// parallel; the model is then assembled with every identifier resolved to an
// index.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "skp/entities.hpp"
#include "skp/materials.hpp"
#include "skp/model.hpp"
#include "skp/tlv.hpp"
#include "skp/zip.hpp"
#include "util/result.hpp"

namespace tarnis::skp {

// The record tree without its root record: the file is damaged, said in
// the user's words (the file is named by whoever opened it).
inline constexpr std::string_view kMissingRootMessage =
    i18n::key("dữ liệu mô hình trong file SketchUp bị hỏng (không có bản ghi gốc)");

// Builds the model from the bytes of the record tree. Fails when there is no
// top-level root record, and when its entities would take more memory than
// the tree's size allows (LoadBudget), with the model.dat error.
// With `stop`, the read ends early once the flag is raised; what it then
// returns is meaningless (the caller looks at the flag).
util::Result<SkpModel> read_model_dat(tlv::Bytes model_dat, const MaterialEntries& entries,
                                      std::string version, bool load_textures,
                                      const std::atomic<bool>* stop = nullptr);

// The same from a stream of the record tree, which is never held whole: each
// definition is inflated into memory of its own and read while the stream
// goes on. Nothing when the stream fails or the tree is not laid out as
// written files lay it out (materials and tags before the definitions):
// then the whole-buffer reader gives the model or the error.
std::optional<SkpModel> read_model_stream(zip::EntryStream& stream, const MaterialEntries& entries,
                                          std::string version, bool load_textures,
                                          const std::atomic<bool>* stop = nullptr);

// One definition record, its instances' references not yet resolved (nor
// its faces' without `ids`), its entities charged to `budget` when one is
// given. Never fails.
DefinitionDraft read_definition(tlv::Bytes payload, LoadBudget* budget = nullptr, const ModelIds* ids = nullptr);

// A camera record; nothing when its eye, target or up is missing or short.
std::optional<SkpCamera> read_camera(tlv::Bytes payload, std::string name);

// Resolves the file identifiers of `drafts` (the root last) into the model's
// definitions, and fills its counts.
void assemble_definitions(std::vector<DefinitionDraft> drafts, SkpModel& model);

}  // namespace tarnis::skp

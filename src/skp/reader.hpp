#pragma once
// Opening a SketchUp file (2021 or later): a short UTF-16 preamble naming the
// application version, followed by a ZIP archive holding the record tree
// ("model.dat") and the material descriptions with their textures.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "skp/model.hpp"
#include "util/result.hpp"

namespace tarnis::skp {

// The reader's messages are keys of the translation tables: they are
// translated when the error is made, so a failure reads in the interface
// language all the way down its chain.
inline constexpr std::string_view kOldFormatMessage = i18n::key(
    "File SKP này dùng định dạng cũ (SketchUp 2020 trở về trước). Hãy mở trong SketchUp và Save As bản 2021+ rồi thử lại.");
// Neither the archive of a 2021+ file nor the header of an older one.
inline constexpr std::string_view kNotSketchUpMessage = i18n::key("Không phải file SketchUp, hoặc file đã bị hỏng.");
// The file's own damage said plainly, the archive reader's reason after it.
inline constexpr std::string_view kOpenArchiveMessage =
    i18n::key("file SketchUp bị hỏng: không mở được gói dữ liệu bên trong");
inline constexpr std::string_view kModelDataDamagedMessage = i18n::key("dữ liệu mô hình trong file SketchUp bị hỏng");
// The model data (model.dat) missing, cut short or beyond its bounds.
inline constexpr std::string_view kModelDatMissingPrefix =
    i18n::key("không đọc được dữ liệu mô hình (model.dat) trong file SketchUp: ");

// The archive must start within this many bytes of the file's start.
inline constexpr std::size_t kSignatureSearchLimit = 4096;

// Reads the whole file and parses it; sets the model's load time.
util::Result<SkpModel> load_skp_file(const std::filesystem::path& path, bool load_textures);

// A read that its stop flag may end: none when the flag was raised before
// the read finished (then it stopped between the archive's sections, or
// between batches of entities, and nothing is wrong with the file: never
// report it as an error), else the model or the file's error as above.
using StoppableLoad = std::optional<util::Result<SkpModel>>;
StoppableLoad load_skp_file(const std::filesystem::path& path, bool load_textures, const std::atomic<bool>& stop);

// Parses a file's bytes. Textures are decoded only when `load_textures` is set.
util::Result<SkpModel> parse_skp(std::span<const std::uint8_t> bytes, bool load_textures);

// UTF-16 code units of bytes of even length, two bytes each, little-endian.
std::vector<char16_t> decode_utf16_header(std::span<const std::uint8_t> bytes);

// The version between the first '{' and the first '}' of the preamble's
// first 256 bytes; empty when there is none.
std::string preamble_version(std::span<const std::uint8_t> bytes);

util::Error model_dat_missing_error(const util::Error& reader_error);

// A material whose picture or description was damaged in the file opens in
// its plain colour; these say so, one line per such material, naming it as
// the model shows it.
inline constexpr std::string_view kPictureUnreadableMessage =
    i18n::key("Không đọc được ảnh của vật liệu \"{}\": vật liệu được vẽ bằng màu trơn.");
inline constexpr std::string_view kDescriptionUnreadableMessage =
    i18n::key("Không đọc được mô tả của vật liệu \"{}\": vật liệu được vẽ bằng màu mặc định.");
std::vector<std::string> damaged_material_notes(const SkpModel& model);

}  // namespace tarnis::skp

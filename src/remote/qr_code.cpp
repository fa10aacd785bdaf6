#include "remote/qr_code.hpp"

#include <qrcodegen.hpp>

#include <string>

namespace tarnis::remote {

std::optional<QrModules> qr_code(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  try {
    // The library's segment choice reads a C string: text holding a zero
    // byte is encoded as bytes whole instead of being cut there.
    std::vector<QrSegment> segments;
    if (text.find('\0') == std::string_view::npos) {
      segments = QrSegment::makeSegments(std::string(text).c_str());
    } else {
      segments.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    // The level stays M: encodeText would raise it whenever the data still
    // fits, which makes the code denser than it needs to be.
    const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                               QrCode::MAX_VERSION, -1, false);
    QrModules out;
    out.size = code.getSize();
    out.modules.resize(static_cast<std::size_t>(out.size) * static_cast<std::size_t>(out.size));
    for (int y = 0; y < out.size; ++y)
      for (int x = 0; x < out.size; ++x)
        out.modules[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.size) + static_cast<std::size_t>(x)] =
            code.getModule(x, y) ? 1 : 0;
    return out;
  } catch (const qrcodegen::data_too_long&) {
    return std::nullopt;
  }
}

}  // namespace tarnis::remote

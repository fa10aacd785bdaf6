#pragma once
// The QR code of the viewer's address, for the WiFi window to draw.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnis::remote {

struct QrModules {
  int size = 0;                       // modules per side
  std::vector<std::uint8_t> modules;  // size × size, row by row: 1 dark, 0 light
  bool dark(int row, int column) const {
    return modules[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(column)] != 0;
  }
};

// The text's bytes as a QR code at error-correction level M, in the smallest
// version that holds them, with the encoder's own segment modes and mask;
// none when no version holds them.
std::optional<QrModules> qr_code(std::string_view text);

}  // namespace tarnis::remote

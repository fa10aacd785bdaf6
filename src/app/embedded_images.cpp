#include "app/embedded_images.hpp"

#include <cstddef>

// GCC 12 has no #embed, so the assembler pulls in the pictures icon_gen
// (data/icon) drew at build time. An MSVC build would need them as resources
// (or generated arrays) instead. The symbols are hidden: only this file
// refers to them.
#define TARNIS_EMBED_PNG(name, file)     \
  ".balign 16\n"                         \
  ".hidden " name "_begin\n"             \
  ".type " name "_begin, @object\n"      \
  name "_begin:\n"                       \
  ".incbin \"" file "\"\n"               \
  ".hidden " name "_end\n"               \
  name "_end:\n"                         \
  ".byte 0\n"

asm(".section .rodata\n" TARNIS_EMBED_PNG("tarnis_icon_png", TARNIS_ICON_PNG_FILE)
        TARNIS_EMBED_PNG("tarnis_logo_png", TARNIS_LOGO_PNG_FILE) ".previous\n");

extern "C" const std::uint8_t tarnis_icon_png_begin[];
extern "C" const std::uint8_t tarnis_icon_png_end[];
extern "C" const std::uint8_t tarnis_logo_png_begin[];
extern "C" const std::uint8_t tarnis_logo_png_end[];

namespace tarnis::app {
namespace {

// Changes with the pictures, so that a compiler cache never hands back an
// object holding older ones.
[[maybe_unused]] constexpr const char* kPicturesDigest =
#include "icons_digest.inc"
    ;

}  // namespace

std::span<const std::uint8_t> icon_png() {
  return {tarnis_icon_png_begin, static_cast<std::size_t>(tarnis_icon_png_end - tarnis_icon_png_begin)};
}

std::span<const std::uint8_t> logo_png() {
  return {tarnis_logo_png_begin, static_cast<std::size_t>(tarnis_logo_png_end - tarnis_logo_png_begin)};
}

}  // namespace tarnis::app

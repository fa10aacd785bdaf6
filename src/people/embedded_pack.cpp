#include "people/embedded_pack.hpp"

// GCC 12 has no #embed, so the assembler pulls the generated file in. An
// MSVC build would need the pack as a resource (or a generated array) instead.
// The symbols are hidden: only this file refers to them.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden tarnis_people_pack_begin\n"
    ".type tarnis_people_pack_begin, @object\n"
    "tarnis_people_pack_begin:\n"
    ".incbin \"" TARNIS_PEOPLE_PACK_FILE "\"\n"
    ".hidden tarnis_people_pack_end\n"
    "tarnis_people_pack_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const std::uint8_t tarnis_people_pack_begin[];
extern "C" const std::uint8_t tarnis_people_pack_end[];

namespace tarnis::people {

namespace {

// Changes with the pack (the generator writes it as a string literal), so
// that a compiler cache never hands back an object holding an older pack.
[[maybe_unused]] constexpr const char* kPackDigest =
#include "people_pack_digest.inc"
    ;

}  // namespace

std::span<const std::uint8_t> embedded_pack() {
  return {tarnis_people_pack_begin, static_cast<std::size_t>(tarnis_people_pack_end - tarnis_people_pack_begin)};
}


}  // namespace tarnis::people

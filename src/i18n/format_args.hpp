#pragma once
// How `format` writes each kind of value. Every writer ends in one of the
// few functions below, compiled once in format.cpp; the template that picks
// one is a single `if constexpr` chain, so a call site costs one small
// function per value type.
//
// Understood without more code: integers (bool reads "true"/"false", char is
// a character), float and double, texts (std::string, std::string_view,
// C strings), util::Error, std::filesystem::path (anything with u8string()),
// and std::optional of any of these.
//
// Adding a kind of value: a branch in ArgWriter<T>::write that hands the
// value to an existing writer, or a new non-template writer declared here and
// defined in format.cpp. A writer appends to `out` and returns false when
// `spec` does not apply to the value; it never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnis::util {
class Error;
}

namespace tarnis::i18n::detail {

using WriteFn = bool (*)(std::string& out, const void* value, std::string_view spec);

bool write_signed(std::string& out, std::int64_t value, std::string_view spec);
bool write_unsigned(std::string& out, std::uint64_t value, std::string_view spec);
// `is_float`: the value was a float, so its shortest form is float's.
bool write_float(std::string& out, double value, bool is_float, std::string_view spec);
bool write_text(std::string& out, std::string_view text, std::string_view spec);
// "#": the whole chain joined by ": "; anything else: the outermost message.
bool write_error(std::string& out, const util::Error& error, std::string_view spec);
// "?" (or a format spec ending in it): "None" or "Some(v)"; otherwise the
// value itself, or "None". `value` is null for an empty optional.
bool write_optional(std::string& out, const void* value, WriteFn write, std::string_view spec);

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T>
bool ArgWriter<T>::write(std::string& out, const void* value, std::string_view spec) {
  const T& v = *static_cast<const T*>(value);
  if constexpr (std::is_same_v<T, bool>) {
    return write_text(out, v ? "true" : "false", spec);
  } else if constexpr (std::is_same_v<T, char>) {
    return write_text(out, std::string_view(&v, 1), spec);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return write_signed(out, v, spec);
  } else if constexpr (std::is_integral_v<T>) {
    return write_unsigned(out, v, spec);
  } else if constexpr (std::is_floating_point_v<T>) {
    return write_float(out, static_cast<double>(v), std::is_same_v<T, float>, spec);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return write_text(out, std::string_view(v), spec);
  } else if constexpr (std::is_same_v<T, util::Error>) {
    return write_error(out, v, spec);
  } else if constexpr (is_optional<T>) {
    return write_optional(out, v ? &*v : nullptr, &ArgWriter<typename T::value_type>::write, spec);
  } else if constexpr (requires { v.u8string(); }) {
    // A path: its UTF-8 text (the native bytes on Linux).
    const auto text = v.u8string();
    return write_text(out, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), spec);
  } else {
    static_assert(!sizeof(T), "i18n::format has no writer for this type (see format_args.hpp)");
    return false;
  }
}

}  // namespace tarnis::i18n::detail

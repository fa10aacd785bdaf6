#pragma once
// One formatter for the message templates, shown or logged. Templates use
// braces: "{}" takes the next positional value, "{0}" a numbered one,
// "{name}" a named one passed as i18n::arg("name", v). After ":" comes fmt's
// format spec as written ("{:.1}", "{:04.1}", "{:+.3}", "{:#x}"),
// with these differences:
//   - a floating-point value with a precision and no type counts decimals:
//     "{:.1}" of 3.14159 is "3.1" and "{:.0}" of 59.7 is "60";
//   - a util::Error: "{e:#}" is its whole chain joined by ": ", "{e}" its
//     outermost message;
//   - an optional with "?": "None" or "Some(v)".
// It never throws: a missing value or a format spec fmt refuses stays in
// the message as written, with one warning per template.

#include <string>
#include <string_view>

namespace tarnis::i18n {

// One value handed to `format`, erased to a pointer and a formatting
// function. Built by `format`; nothing else needs it.
struct FormatArg {
  std::string_view name;  // empty for a positional value
  const void* value = nullptr;
  // Appends the value under `spec` (the text after ":"); false when the
  // format spec does not apply to the value.
  bool (*write)(std::string& out, const void* value, std::string_view spec) = nullptr;
};

template <typename T>
struct NamedArg {
  std::string_view name;
  const T& value;
};

// A named value: i18n::arg("name", v) fills "{name}".
template <typename T>
NamedArg<T> arg(std::string_view name, const T& value) {
  return {name, value};
}

namespace detail {
template <typename T>
struct ArgWriter {
  static bool write(std::string& out, const void* value, std::string_view spec);
};
}  // namespace detail

std::string format_erased(std::string_view tpl, const FormatArg* args, std::size_t count);

template <typename T>
FormatArg make_arg(const T& value) {
  return {{}, &value, &detail::ArgWriter<T>::write};
}
template <typename T>
FormatArg make_arg(const NamedArg<T>& named) {
  return {named.name, &named.value, &detail::ArgWriter<T>::write};
}

template <typename... Args>
std::string format(std::string_view tpl, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return format_erased(tpl, nullptr, 0);
  } else {
    const FormatArg erased[] = {make_arg(args)...};
    return format_erased(tpl, erased, sizeof...(Args));
  }
}

}  // namespace tarnis::i18n

// The writers for each kind of value (numbers, texts, paths, errors,
// optionals) live in format_args.hpp so that this header stays light.
#include "i18n/format_args.hpp"

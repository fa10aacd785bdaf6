#pragma once
// Token forms shared by the reader and the writer of the document encoding.

#include <string>
#include <string_view>

namespace tarnis::json::detail {

// The shortest digits that read back to the same value (as an f32 when
// `single`), laid out plain or with an exponent by the decimal exponent.
// The value must be finite.
void append_float(std::string& out, double value, bool single);

// A JSON string: quotes, backslashes and control bytes escaped, nothing else.
void append_quoted(std::string& out, std::string_view text);

}  // namespace tarnis::json::detail

#pragma once
// Text helpers shared by every keyword test on the names people give to
// components, tags and materials ("Màn hình LED", "man hinh led", "ĐÈN BEAM").

#include <string>
#include <string_view>
#include <vector>

namespace tarnis::util {

// The same text with the Vietnamese diacritics removed from a, e, i, o, u, y
// and d (đ), keeping the case of every letter: "ĐÈN" gives "DEN", "Màn" gives
// "Man". Letters of other languages stay as they are ("noël"). Bytes that are
// not well-formed UTF-8 pass through unchanged.
std::string fold_vietnamese(std::string_view text);

// The form every name test and name search compares: the text composed
// (NFC, so that "è" typed as e + combining grave matches the precomposed
// letter), in full Unicode lower case, then folded. "Màn hình LED" gives
// "man hinh led".
std::string normalised_name(std::string_view name);

// The words of a text: its maximal runs of letters and digits (Unicode
// Alphabetic and Numeric), in order; every other character separates words.
// The words are slices of `text`, which must outlive them.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace tarnis::util

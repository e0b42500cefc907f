#pragma once
// UTF-8 helpers for the engine's responses: validation, lossy decoding and
// trimming or splitting by the Unicode White_Space property.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::backend::docker {

bool is_valid_utf8(std::string_view bytes) noexcept;

// Each maximal ill-formed subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) noexcept;
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace velmo::backend::docker

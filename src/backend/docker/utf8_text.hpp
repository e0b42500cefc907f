#pragma once
// Trimming or splitting the engine's responses by the Unicode White_Space
// property.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::backend::docker {

// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text) noexcept;
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace velmo::backend::docker

#pragma once
// Test and demo helper: writes an RGBA8 pixel buffer as a PNG file.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velmo::test {

std::expected<void, std::string> write_png(const std::string& path, std::span<const std::uint8_t> rgba,
                                           std::uint32_t width, std::uint32_t height);

}  // namespace velmo::test

#pragma once
// The request forms written to the engine and the paths they carry. Paths
// have no API version prefix; the container id is inserted unescaped.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

std::string get_request(std::string_view path);
std::string empty_post_request(std::string_view path);
std::string json_post_request(std::string_view path, std::string_view body);
std::string upgrade_post_request(std::string_view path);
std::string delete_request(std::string_view path);

inline constexpr std::string_view kPingPath = "/_ping";
inline constexpr std::string_view kCreatePath = "/containers/create";
std::string start_path(std::string_view id);
std::string resize_path(std::string_view id, std::uint16_t rows, std::uint16_t cols);
std::string attach_path(std::string_view id);
std::string kill_path(std::string_view id);
std::string wait_path(std::string_view id);
std::string remove_path(std::string_view id);

}  // namespace velmo::backend::docker

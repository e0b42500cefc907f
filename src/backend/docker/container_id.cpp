/*
 * Finds the id by plain text search: for {"Id":"ab12"} the key is at 1, the value starts at 1 + 6
 * = 7, the closing quote is at 11, and "ab12" is returned.
 */
#include "backend/docker/container_id.hpp"

namespace velmo::backend::docker {

std::optional<std::string> container_id_from(std::string_view response_body) {
  constexpr std::string_view kKey = "\"Id\":\"";
  const auto key = response_body.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  const auto start = key + kKey.size();
  const auto end = response_body.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(response_body.substr(start, end - start));
}

}  // namespace velmo::backend::docker

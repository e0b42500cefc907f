#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::backend::docker {

// The text between `"Id":"` and the next double quote in a create response
// (possibly empty); nothing when either is missing. No JSON parsing: a blank
// around the colon leaves the key unrecognised.
std::optional<std::string> container_id_from(std::string_view response_body);

}  // namespace velmo::backend::docker

#pragma once
// The JSON body of the container create request.

#include "backend/backend_config.hpp"

#include <string>

namespace velmo::backend::docker {

inline constexpr std::string_view kDefaultImage = "ubuntu:24.04";
inline constexpr std::string_view kDefaultMemory = "256m";

// "/bin/bash" on a terminal with TERM and COLORTERM set, the config's image,
// memory, CPU quota and network mode (defaults where absent).
std::string create_body(const BackendConfig& config);

}  // namespace velmo::backend::docker

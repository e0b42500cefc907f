#pragma once
// The attach connection: after the upgrade it carries the container
// terminal's raw bytes both ways.

#include "backend/backend.hpp"
#include "backend/unique_fd.hpp"

#include <string_view>

namespace velmo::backend::docker {

// Connects, sends the upgrade request and reads the response up to the end
// of its header; the connection comes back non-blocking. Terminal output the
// engine sent in the same receive as the header is dropped with the read
// buffer.
Result<UniqueFd> attach_container(std::string_view socket_path, std::string_view id);

}  // namespace velmo::backend::docker

#pragma once
// The attach connection: after the upgrade it carries the container
// terminal's raw bytes both ways.

#include "backend/backend.hpp"
#include "backend/docker/deadline.hpp"
#include "base/unique_fd.hpp"

#include <string>
#include <string_view>

namespace velmo::backend::docker {

struct AttachedStream {
  base::UniqueFd stream;  // non-blocking
  // Terminal output that arrived behind the response header in the same
  // receive (a fast shell's first prompt): the stream's first bytes.
  std::string early_output;
};

// Connects, sends the upgrade request and reads the response up to the end
// of its header, all by `deadline`; then switches the connection to
// non-blocking mode.
Result<AttachedStream> attach_container(std::string_view socket_path, std::string_view id, const Deadline& deadline);

}  // namespace velmo::backend::docker

#include "backend/plain_backend.hpp"

// Placeholder until the pseudo-terminal spawner lands.
namespace velmo::backend {

Result<std::unique_ptr<Backend>> PlainBackendFactory::create(const BackendConfig&) const {
  return std::unexpected(std::string("Failed to create PTY: not implemented"));
}

Result<bool> PlainBackendFactory::is_available() const { return false; }

}  // namespace velmo::backend

#include "backend/docker/docker_backend.hpp"

// Placeholder until the engine exchange lands.
namespace velmo::backend::docker {

Result<std::unique_ptr<Backend>> DockerBackendFactory::create(const BackendConfig&) const {
  return std::unexpected(std::string("Failed to connect to Docker socket: not implemented"));
}

Result<bool> DockerBackendFactory::is_available() const { return false; }

}  // namespace velmo::backend::docker

#pragma once
// The "docker" kind: a shell in a container driven over the engine's socket.

#include "backend/backend.hpp"

namespace velmo::backend::docker {

class DockerBackendFactory final : public BackendFactory {
 public:
  Result<std::unique_ptr<Backend>> create(const BackendConfig& config) const override;
  std::string_view name() const override { return "docker"; }
  Result<bool> is_available() const override;
};

}  // namespace velmo::backend::docker

#pragma once
// The "plain" kind: a local shell on a new pseudo-terminal.

#include "backend/backend.hpp"

namespace velmo::backend {

class PlainBackendFactory final : public BackendFactory {
 public:
  Result<std::unique_ptr<Backend>> create(const BackendConfig& config) const override;
  std::string_view name() const override { return "plain"; }
  Result<bool> is_available() const override;
};

}  // namespace velmo::backend

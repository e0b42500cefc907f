/*
 * Keeps backend factories in insertion order and finds them by a linear scan over their names.
 */
#include "backend/registry.hpp"

#include "backend/docker/docker_backend.hpp"
#include "backend/pty/plain_backend.hpp"

namespace velmo::backend {

void BackendRegistry::insert(std::string name, std::unique_ptr<BackendFactory> factory) {
  entries_.emplace_back(std::move(name), std::move(factory));
}

// The registry keeps ownership of the result. Of two entries with the same name the earlier one
// wins; an unknown name gives null.
const BackendFactory* BackendRegistry::lookup(std::string_view name) const {
  for (const auto& [key, factory] : entries_)
    if (key == name) return factory.get();
  return nullptr;
}

BackendRegistry build_backend_registry() {
  BackendRegistry registry;
  registry.insert("plain", std::make_unique<PlainBackendFactory>());
  registry.insert("docker", std::make_unique<docker::DockerBackendFactory>());
  return registry;
}

}  // namespace velmo::backend

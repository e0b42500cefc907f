// Creating a container backend and probing the engine.

#include "backend/docker/attach.hpp"
#include "backend/docker/budgets.hpp"
#include "backend/docker/container_id.hpp"
#include "backend/docker/create_body.hpp"
#include "backend/docker/docker_backend.hpp"
#include "backend/docker/engine_socket.hpp"
#include "backend/docker/http_exchange.hpp"
#include "backend/docker/requests.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace velmo::backend::docker {
namespace {

// A create that fails once the container exists would leave it on the engine
// for good: nothing else knows its id. Kill it and remove it, ignoring errors.
void remove_half_made(std::string_view socket_path, std::string_view id) {
  if (id.empty()) return;  // names no container
  (void)docker_post(socket_path, kill_path(id), std::nullopt, Deadline(kKillBudget));
  (void)engine_exchange(socket_path, delete_request(remove_path(id)), Deadline(kRemoveBudget));
}

}  // namespace

DockerBackendFactory::DockerBackendFactory() : engine_socket_(kEngineSocket) {}

DockerBackendFactory::DockerBackendFactory(std::string engine_socket) : engine_socket_(std::move(engine_socket)) {}

// The attach goes out before the start: the engine hands an attached client
// only what the terminal prints from then on, so a shell started first would
// have printed its first prompt to nobody.
Result<std::unique_ptr<Backend>> DockerBackendFactory::create(const BackendConfig& config) const {
  const Deadline deadline(kCreateBudget);
  auto created = docker_post(engine_socket_, kCreatePath, create_body(config), deadline);
  if (!created) return std::unexpected(std::move(created.error()));
  auto id = container_id_from(*created);
  if (!id) return std::unexpected(fmt::format("No container Id in response: {}", *created));
  auto give_up = [&](std::string error) -> Result<std::unique_ptr<Backend>> {
    remove_half_made(engine_socket_, *id);
    return std::unexpected(std::move(error));
  };

  auto attached = attach_container(engine_socket_, *id, deadline);
  if (!attached) return give_up(std::move(attached.error()));
  if (auto started = docker_post(engine_socket_, start_path(*id), std::nullopt, deadline); !started)
    return give_up(std::move(started.error()));
  if (auto sized = docker_post(engine_socket_, resize_path(*id, config.rows, config.cols), std::nullopt, deadline);
      !sized)
    return give_up(std::move(sized.error()));
  return std::make_unique<DockerBackend>(engine_socket_, std::move(*id), std::move(attached->stream),
                                         std::move(attached->early_output));
}

Result<bool> DockerBackendFactory::is_available() const {
  struct stat status{};
  if (::stat(engine_socket_.c_str(), &status) != 0) return false;
  auto body = engine_exchange(engine_socket_, get_request(kPingPath), Deadline(kProbeBudget));
  return body && body->find("OK") != std::string::npos;
}

}  // namespace velmo::backend::docker

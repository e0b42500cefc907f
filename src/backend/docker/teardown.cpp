// Ending a container backend: kill, wait until the container stops, remove.
// Every failure on the way is ignored; the record is released after it.

#include "backend/docker/docker_backend.hpp"
#include "backend/docker/http_exchange.hpp"
#include "backend/docker/requests.hpp"

namespace velmo::backend::docker {
namespace {

constexpr std::chrono::milliseconds kWaitTimeout{3000};

}  // namespace

void DockerBackend::destroy() noexcept {
  try {
    (void)docker_post(engine_socket_, kill_path(container_id_), std::nullopt);
    (void)engine_exchange(engine_socket_, empty_post_request(wait_path(container_id_)), kWaitTimeout);
    (void)engine_exchange(engine_socket_, delete_request(remove_path(container_id_)), kExchangeTimeout);
  } catch (...) {
    // Only allocation can throw here; the teardown reports nothing either way.
  }
}

}  // namespace velmo::backend::docker

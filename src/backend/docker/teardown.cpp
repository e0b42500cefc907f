// Ending a container backend: kill, wait until the container stops, remove.
// Every failure on the way is ignored; the record is released after it.

#include "backend/docker/budgets.hpp"
#include "backend/docker/docker_backend.hpp"
#include "backend/docker/http_exchange.hpp"
#include "backend/docker/requests.hpp"

namespace velmo::backend::docker {

// Each step has a budget of its own, so an engine that stalls one step
// still gets the removal request.
void DockerBackend::destroy() noexcept {
  try {
    (void)docker_post(engine_socket_, kill_path(container_id_), std::nullopt, Deadline(kKillBudget));
    (void)engine_exchange(engine_socket_, empty_post_request(wait_path(container_id_)), Deadline(kWaitBudget));
    (void)engine_exchange(engine_socket_, delete_request(remove_path(container_id_)), Deadline(kRemoveBudget));
  } catch (...) {
    // Only allocation can throw here; the teardown reports nothing either way.
  }
}

}  // namespace velmo::backend::docker

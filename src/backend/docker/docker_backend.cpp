#include "backend/docker/docker_backend.hpp"

#include "backend/docker/budgets.hpp"
#include "backend/docker/engine_socket.hpp"
#include "backend/docker/http_exchange.hpp"
#include "backend/docker/requests.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace velmo::backend::docker {

DockerBackend::DockerBackend(std::string engine_socket, std::string container_id, base::UniqueFd stream,
                             std::string early_output)
    : engine_socket_(std::move(engine_socket)),
      container_id_(std::move(container_id)),
      stream_(std::move(stream)),
      early_output_(std::move(early_output)) {}

// Runs after an explicit kill() too, since kill() leaves the stopped container on the engine and
// the removal happens here.
DockerBackend::~DockerBackend() { destroy(); }

IoResult<std::size_t> DockerBackend::read(std::span<std::uint8_t> buffer) {
  if (early_taken_ < early_output_.size() && !buffer.empty()) {
    const std::size_t n = std::min(buffer.size(), early_output_.size() - early_taken_);
    std::copy_n(early_output_.data() + early_taken_, n, buffer.data());
    early_taken_ += n;
    if (early_taken_ == early_output_.size()) {
      early_output_ = std::string();
      early_taken_ = 0;
    }
    return n;
  }
  const ssize_t n = ::recv(stream_.get(), buffer.data(), buffer.size(), 0);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) {
    alive_ = false;
    return 0;
  }
  const IoError error = IoError::from_errno(errno);
  if (!error.would_block()) alive_ = false;
  return std::unexpected(error);
}

IoResult<void> DockerBackend::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  return send_all(stream_.get(),
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<void> DockerBackend::resize(std::uint16_t cols, std::uint16_t rows) {
  auto response =
      docker_post(engine_socket_, resize_path(container_id_, rows, cols), std::nullopt, Deadline(kResizeBudget));
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

Result<void> DockerBackend::kill() {
  alive_ = false;
  (void)docker_post(engine_socket_, kill_path(container_id_), std::nullopt, Deadline(kKillBudget));
  return {};
}

}  // namespace velmo::backend::docker

#pragma once
// The "docker" kind: a shell in a container driven over the engine's socket.

#include "backend/backend.hpp"
#include "base/unique_fd.hpp"

#include <string>
#include <string_view>

namespace velmo::backend::docker {

class DockerBackendFactory final : public BackendFactory {
 public:
  // The engine's socket is "/var/run/docker.sock"; tests point it elsewhere.
  DockerBackendFactory();
  explicit DockerBackendFactory(std::string engine_socket);

  Result<std::unique_ptr<Backend>> create(const BackendConfig& config) const override;
  std::string_view name() const override { return "docker"; }
  Result<bool> is_available() const override;

 private:
  std::string engine_socket_;
};

// A running container's attached terminal. Destruction kills the container,
// waits up to 3 s for it to stop and removes it, within about 10 s in all
// however the engine behaves.
class DockerBackend final : public Backend {
 public:
  // `stream` is the attach connection, already non-blocking; `early_output`
  // is terminal output that arrived with the attach response, handed out by
  // the first reads before the stream is read.
  DockerBackend(std::string engine_socket, std::string container_id, base::UniqueFd stream,
                std::string early_output = {});
  ~DockerBackend() override;

  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
  IoResult<void> write(std::span<const std::uint8_t> bytes) override;
  Result<void> resize(std::uint16_t cols, std::uint16_t rows) override;
  Result<void> kill() override;
  bool is_alive() const override { return alive_; }

  const std::string& container_id() const noexcept { return container_id_; }
  int stream_fd() const noexcept { return stream_.get(); }

 private:
  void destroy() noexcept;

  std::string engine_socket_;
  std::string container_id_;
  base::UniqueFd stream_;
  bool alive_ = true;
  std::string early_output_;
  std::size_t early_taken_ = 0;
};

}  // namespace velmo::backend::docker

#include "terminal/session.hpp"

#include "backend/registry.hpp"

// Placeholder until sessions land.
namespace velmo::terminal {

struct Session::Impl {
  std::unique_ptr<backend::Backend> backend;
};

std::expected<std::unique_ptr<Session>, std::string> Session::create(std::int32_t, std::int32_t, float,
                                                                     std::string_view, std::string_view,
                                                                     std::string_view backend_name) {
  return std::unexpected("Unknown backend: " + std::string(backend_name));
}
std::expected<std::unique_ptr<Session>, std::string> Session::create_with_backend(std::unique_ptr<backend::Backend>,
                                                                                  std::int32_t, std::int32_t, float) {
  return std::unexpected(std::string("not implemented"));
}
void Session::destroy(std::unique_ptr<Session>) {}
Session::~Session() = default;
bool Session::poll() { return alive_; }
void Session::write(std::span<const std::uint8_t>) {}
void Session::resize(std::int32_t, std::int32_t) {}
void Session::scroll(std::int32_t) {}
bool Session::render() { return true; }

}  // namespace velmo::terminal

#include "terminal/session.hpp"

#include "backend/registry.hpp"
#include "terminal/session_impl.hpp"
#include "terminal/session_size.hpp"

#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace velmo::terminal {

namespace {

constexpr std::string_view kOutOfMemory = "Failed to create session: out of memory";

// A path the system would read only up to its NUL: another program or
// directory than the one asked for.
std::optional<std::string> nul_problem(std::string_view shell, std::string_view working_directory) {
  if (shell.find('\0') != std::string_view::npos) return "Invalid shell: contains a NUL character";
  if (working_directory.find('\0') != std::string_view::npos)
    return "Invalid working directory: contains a NUL character";
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<Session>, std::string> Session::create(std::int32_t cols, std::int32_t rows,
                                                                     float font_size, std::string_view shell,
                                                                     std::string_view working_directory,
                                                                     std::string_view backend_name) {
  try {
    return create_checked(cols, rows, font_size, shell, working_directory, backend_name);
  } catch (const std::bad_alloc&) {
    // Whatever had started is torn down by the unwinding.
    return std::unexpected(std::string(kOutOfMemory));
  }
}

std::expected<std::unique_ptr<Session>, std::string> Session::create_checked(
    std::int32_t cols, std::int32_t rows, float font_size, std::string_view shell,
    std::string_view working_directory, std::string_view backend_name) {
  const backend::BackendRegistry registry = backend::build_backend_registry();
  const std::string_view name = backend_name.empty() ? std::string_view("plain") : backend_name;
  const backend::BackendFactory* factory = registry.lookup(name);
  if (factory == nullptr) return std::unexpected("Unknown backend: " + std::string(backend_name));
  // Refuse a size no part can hold before any shell starts.
  if (auto problem = cell_size_problem(cols, rows)) return std::unexpected(std::move(*problem));
  if (auto problem = nul_problem(shell, working_directory)) return std::unexpected(std::move(*problem));

  backend::BackendConfig config;
  config.shell = std::string(shell);
  config.working_directory = std::string(working_directory);
  config.font_size = font_size;
  config.cols = static_cast<std::uint16_t>(cols);
  config.rows = static_cast<std::uint16_t>(rows);

  auto started = factory->create(config);
  if (!started) return std::unexpected(std::move(started.error()));
  return create_with_backend(std::move(*started), cols, rows, font_size);
}

std::expected<std::unique_ptr<Session>, std::string> Session::create_with_backend(
    std::unique_ptr<backend::Backend> backend, std::int32_t cols, std::int32_t rows, float font_size) {
  try {
    return assemble(std::move(backend), cols, rows, font_size);
  } catch (const std::bad_alloc&) {
    // The half-built session was released by the unwinding, its backend's
    // teardown included, before we get here.
    return std::unexpected(std::string(kOutOfMemory));
  }
}

std::expected<std::unique_ptr<Session>, std::string> Session::assemble(std::unique_ptr<backend::Backend> backend,
                                                                       std::int32_t cols, std::int32_t rows,
                                                                       float font_size) {
  if (auto problem = cell_size_problem(cols, rows)) {
    backend.reset();  // its teardown ends before we report
    return std::unexpected(std::move(*problem));
  }

  std::unique_ptr<Session> session(new Session());
  session->impl_ = std::make_unique<Impl>();
  Impl& impl = *session->impl_;
  impl.backend = std::move(backend);

  auto [sender, receiver] = make_event_channel();
  impl.event_receiver.emplace(std::move(receiver));

  // The cell size comes from the font, so the renderer is made at one cell
  // before anything sized by cols and rows: a picture too large for 32-bit
  // pixel arithmetic is refused before its buffers are allocated.
  auto renderer = renderer::Renderer::create(1, 1, font_size);
  std::optional<std::string> failure;
  if (!renderer)
    failure = std::move(renderer.error());
  else
    failure = pixel_size_problem(cols, rows, renderer->cell_width(), renderer->cell_height());
  // libvterm does not survive an allocation that fails inside it, so the
  // room for the picture and the screens is made sure of first.
  if (!failure && !has_room_for(resize_footprint(cols, rows, *renderer))) failure = std::string(kOutOfMemory);
  if (failure) {
    // Nothing reaches the emulator yet: the receiver goes, then the
    // backend's teardown runs before we report.
    session->alive_ = false;
    impl.event_receiver.reset();
    impl.backend.reset();
    return std::unexpected(std::move(*failure));
  }

  // The largest block first: when it cannot be had, no emulator was made.
  renderer->resize(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
  impl.emulator = std::make_unique<emulator::Emulator>(emulator::Config{}, cols, rows,
                                                       std::make_unique<EventProxy>(std::move(sender)));
  impl.renderer.emplace(std::move(*renderer));
  impl.parser.emplace();
  impl.read_buffer = std::make_unique<std::uint8_t[]>(kReadBufferSize);  // zero-filled
  impl.cursor_style = 0;
  impl.cursor_visible = true;
  session->alive_ = true;
  return session;
}

// Takes ownership, so teardown has finished when the call returns; a null session does nothing.
void Session::destroy(std::unique_ptr<Session> session) { session.reset(); }

Session::~Session() {
  alive_ = false;
  if (impl_) impl_->release();
}

// Dereferences without a check, which holds once create_with_backend has succeeded and filled the
// renderer.
const renderer::Renderer& Session::renderer() const { return *impl_->renderer; }

bool Session::cursor_visible() const { return impl_->cursor_visible; }

std::size_t Session::pending_input() const { return impl_->pending_input.size(); }

std::size_t Session::waiting_events() const { return impl_->event_receiver->size(); }

// The lock is held for the whole visit, so the visitor should be brief and must not keep the
// reference after it returns.
void Session::visit_emulator(const std::function<void(const emulator::Emulator&)>& visit) const {
  std::lock_guard guard(impl_->emulator_lock);
  visit(*impl_->emulator);
}

}  // namespace velmo::terminal

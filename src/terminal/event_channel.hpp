#pragma once
// An unbounded first-in-first-out channel of emulator events with one
// sending end (inside the emulator's listener) and one receiving end (the
// session). Sending never blocks; once the receiving end is gone, sent
// events are discarded. Drained storage is reused, so a steady stream of
// events allocates only what the events themselves carry.

#include "emulator/event.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace velmo::terminal {

struct EventChannelState;

class EventSender {
 public:
  explicit EventSender(std::shared_ptr<EventChannelState> state) : state_(std::move(state)) {}
  void send(emulator::Event event);

 private:
  std::shared_ptr<EventChannelState> state_;
};

class EventReceiver {
 public:
  explicit EventReceiver(std::shared_ptr<EventChannelState> state) : state_(std::move(state)) {}
  ~EventReceiver();
  EventReceiver(EventReceiver&&) noexcept = default;
  EventReceiver& operator=(EventReceiver&&) noexcept = default;

  // The oldest waiting event, without waiting for one.
  std::optional<emulator::Event> try_receive();
  std::size_t size() const;
  // Drops every waiting event; returns how many there were.
  std::size_t discard_all();

 private:
  std::shared_ptr<EventChannelState> state_;
};

std::pair<EventSender, EventReceiver> make_event_channel();

// The emulator's listener: every event goes into the session's channel.
class EventProxy final : public emulator::EventListener {
 public:
  explicit EventProxy(EventSender sender) : sender_(std::move(sender)) {}
  void send_event(emulator::Event event) override;

 private:
  EventSender sender_;
};

}  // namespace velmo::terminal

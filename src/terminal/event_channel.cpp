/*
 * Queues emulator events in one mutex-guarded state that the sending and receiving ends share
 * through a shared_ptr. Sending appends at the tail; receiving moves out the event at head and
 * advances head. Destroying the receiver closes the channel, and later sends drop their event.
 */
#include "terminal/event_channel.hpp"

#include <mutex>
#include <vector>

namespace velmo::terminal {

struct EventChannelState {
  std::mutex mutex;
  std::vector<emulator::Event> queue;  // events [head, size) are waiting
  std::size_t head = 0;
  bool receiver_open = true;

  // Keeps the vector's capacity once everything has been taken.
  void reset_if_drained() {
    // With three events queued, two receives leave head at 2 and the taken slots in place; the
    // third makes head 3 and empties the vector.
    if (head == queue.size()) {
      queue.clear();
      head = 0;
    }
  }
};

void EventSender::send(emulator::Event event) {
  std::lock_guard guard(state_->mutex);
  if (!state_->receiver_open) return;
  state_->queue.push_back(std::move(event));
}

EventReceiver::~EventReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard guard(state_->mutex);
  state_->receiver_open = false;
  state_->queue.clear();
  state_->head = 0;
}

std::optional<emulator::Event> EventReceiver::try_receive() {
  std::lock_guard guard(state_->mutex);
  if (state_->head == state_->queue.size()) return std::nullopt;
  std::optional<emulator::Event> event(std::move(state_->queue[state_->head++]));
  state_->reset_if_drained();
  return event;
}

std::size_t EventReceiver::size() const {
  std::lock_guard guard(state_->mutex);
  return state_->queue.size() - state_->head;
}

std::size_t EventReceiver::discard_all() {
  std::lock_guard guard(state_->mutex);
  const std::size_t count = state_->queue.size() - state_->head;
  // Moving head to the end makes the queue count as drained, so the reset clears it.
  state_->head = state_->queue.size();
  state_->reset_if_drained();
  return count;
}

std::pair<EventSender, EventReceiver> make_event_channel() {
  auto state = std::make_shared<EventChannelState>();
  return {EventSender(state), EventReceiver(state)};
}

void EventProxy::send_event(emulator::Event event) { sender_.send(std::move(event)); }

}  // namespace velmo::terminal

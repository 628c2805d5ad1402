/*
 * Routes events to one process-wide receiver. set_receiver swaps it under a mutex and returns the
 * old one, and dispatch hands each event to whichever receiver is set. ScopedCapture installs a
 * recording receiver for its lifetime and restores the previous one when destroyed, so captures
 * must end in the reverse order they began.
 */
#include "pelorin/core/events.hpp"

#include <charconv>
#include <mutex>
#include <vector>

namespace pelorin::events {

namespace {
std::mutex g_mutex;
std::shared_ptr<const Receiver> g_receiver;
}  // namespace

namespace detail {
// Mirrors whether a receiver is set so it can be read without taking the mutex; set_receiver
// updates it while holding the lock.
std::atomic<bool> g_has_receiver{false};

void dispatch(const Event& event) {
  std::shared_ptr<const Receiver> receiver;
  {
    std::lock_guard lock(g_mutex);
    // The receiver is copied under the lock and called outside it. A receiver may therefore emit
    // or swap receivers without deadlock, and one replaced during a call stays alive until that
    // call returns.
    receiver = g_receiver;
  }
  if (receiver && *receiver) (*receiver)(event);
}
}  // namespace detail

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
  }
  return "?";
}

std::shared_ptr<const Receiver> set_receiver(std::shared_ptr<const Receiver> receiver) {
  std::lock_guard lock(g_mutex);
  auto previous = std::move(g_receiver);
  g_receiver = std::move(receiver);
  detail::g_has_receiver.store(g_receiver != nullptr, std::memory_order_relaxed);
  return previous;
}

std::string to_string(const Value& value) {
  struct Visitor {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    std::string operator()(std::string_view s) const { return std::string(s); }
  };
  return std::visit(Visitor{}, value);
}

struct ScopedCapture::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

ScopedCapture::ScopedCapture() : state_(std::make_shared<State>()) {
  auto state = state_;
  // The lambda holds its own reference to the state, so the records stay valid while a dispatch
  // that copied this receiver is still running.
  previous_ = set_receiver(std::make_shared<const Receiver>([state](const Event& e) {
    std::string fields;
    for (const Field& f : e.fields) {
      if (!fields.empty()) fields += ' ';
      fields += f.name;
      fields += '=';
      // Fields become space-separated name=value pairs in the order given, formatted before the
      // lock is taken so only the push is serialised.
      fields += to_string(f.value);
    }
    std::lock_guard lock(state->mutex);
    state->records.push_back(
        Record{std::string(e.target), e.level, std::string(e.message), std::move(fields)});
  }));
}

ScopedCapture::~ScopedCapture() { set_receiver(std::move(previous_)); }

std::vector<ScopedCapture::Record> ScopedCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

}  // namespace pelorin::events

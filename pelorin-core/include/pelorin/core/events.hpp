#pragma once
// Structured events: a target (module path such as "pelorin_render::render"), a level and
// named fields. Nothing is printed unless an embedder or a test installs a receiver.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin::events {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn };

std::string_view level_name(Level level);

using Value = std::variant<bool, std::int64_t, std::uint64_t, double, std::string_view>;

struct Field {
  std::string_view name;
  Value value;
};

struct Event {
  std::string_view target;
  Level level;
  std::string_view message;
  std::span<const Field> fields;
};

using Receiver = std::function<void(const Event&)>;

// Installs (or, with nullptr, removes) the process-wide receiver; returns the previous one.
// Receivers may be called from any thread that emits.
std::shared_ptr<const Receiver> set_receiver(std::shared_ptr<const Receiver> receiver);

namespace detail {
extern std::atomic<bool> g_has_receiver;
void dispatch(const Event& event);
}  // namespace detail

inline bool enabled() { return detail::g_has_receiver.load(std::memory_order_relaxed); }

// Cheap when no receiver is installed: one relaxed load, no allocation.
inline void emit(std::string_view target, Level level, std::string_view message, std::span<const Field> fields) {
  if (!enabled()) return;
  detail::dispatch(Event{target, level, message, fields});
}

inline void emit(std::string_view target, Level level, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(target, level, message, std::span<const Field>(fields.begin(), fields.size()));
}

// Formats a value for display ("true", "42", "1.5", text as is).
std::string to_string(const Value& value);

// Receives events into memory while alive; restores the previous receiver on destruction.
class ScopedCapture {
 public:
  struct Record {
    std::string target;
    Level level;
    std::string message;
    std::string fields;  // "name=value" pairs joined by spaces
  };
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  std::vector<Record> records() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<const Receiver> previous_;
};

}  // namespace pelorin::events

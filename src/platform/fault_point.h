#pragma once

// Every file-system call of the launcher passes one of these points, so that a test can fail the
// Nth call with an error of its choice, or end the process there, and learn how many calls ran.
// Only a test's call of arm() turns it on; nothing read from the environment or the disk does.
// Disarmed, a point costs one relaxed load.

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace ew::platform::faults {

enum class Op {
  open,
  stat,
  read,
  write,
  sync,
  allocate,
  truncate,
  close,
  chmod,
  mkdir,
  list,
  rename,
  exchange,
  remove,
  lock
};

inline constexpr std::size_t kOpKinds = static_cast<std::size_t>(Op::lock) + 1;

// The exit code of a process ended at its chosen call.
inline constexpr int kEndedAtFault = 93;

enum class Action {
  count,        // only count the calls
  fail,         // the chosen call fails with its kind's error, without being made
  end_process,  // the process ends at once (_exit) at the chosen call, before it is made
};

struct Plan {
  Action action = Action::count;
  std::uint64_t at = 0;                // the chosen call, counting from 1
  std::array<int, kOpKinds> errors{};  // the error each kind of call fails with; 0 stands for EIO
};

namespace detail {

// Calls come from every thread (the unpack workers and hashing run on the pool), so the plan is
// read and the calls counted through atomics alone.
inline std::atomic<bool> armed{false};
inline std::atomic<std::uint64_t> calls{0};
inline std::atomic<Action> action{Action::count};
inline std::atomic<std::uint64_t> at{0};
inline std::array<std::atomic<int>, kOpKinds> errors{};
inline std::atomic<int> fired{-1};

inline int hit(Op op) {
  if (!armed.load(std::memory_order_acquire)) return 0;
  const auto number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  const auto chosen = action.load(std::memory_order_relaxed);
  if (chosen == Action::count || number != at.load(std::memory_order_relaxed)) return 0;
  const auto kind = static_cast<std::size_t>(op);
  fired.store(static_cast<int>(kind), std::memory_order_relaxed);
  if (chosen == Action::end_process) ::_exit(kEndedAtFault);
  const int error = errors[kind].load(std::memory_order_relaxed);
  return error != 0 ? error : EIO;
}

}  // namespace detail

// 0 when the call is to be made, else the error it fails with.
inline int check(Op op) {
  if (!detail::armed.load(std::memory_order_relaxed)) [[likely]]
    return 0;
  return detail::hit(op);
}

// Makes `call` unless the point chooses to fail it: then it gives -1 (a null pointer where the
// call gives a pointer) with errno set, as the failed system call would.
template <typename Call>
auto guarded(Op op, Call call) -> decltype(call()) {
  using Answer = decltype(call());
  if (const int error = check(op)) [[unlikely]] {
    errno = error;
    if constexpr (std::is_pointer_v<Answer>) {
      return nullptr;
    } else {
      return static_cast<Answer>(-1);
    }
  }
  return call();
}

// Starts counting from 0 under `plan`.
inline void arm(const Plan& plan) {
  detail::armed.store(false, std::memory_order_relaxed);
  detail::calls.store(0, std::memory_order_relaxed);
  detail::fired.store(-1, std::memory_order_relaxed);
  detail::action.store(plan.action, std::memory_order_relaxed);
  detail::at.store(plan.at, std::memory_order_relaxed);
  for (std::size_t kind = 0; kind < kOpKinds; ++kind)
    detail::errors[kind].store(plan.errors[kind], std::memory_order_relaxed);
  detail::armed.store(true, std::memory_order_release);
}

inline void disarm() { detail::armed.store(false, std::memory_order_release); }

// The calls counted since arm().
inline std::uint64_t calls() { return detail::calls.load(std::memory_order_relaxed); }

// The kind of the chosen call once it was reached.
inline std::optional<Op> fired() {
  const int kind = detail::fired.load(std::memory_order_relaxed);
  if (kind < 0) return std::nullopt;
  return static_cast<Op>(kind);
}

}  // namespace ew::platform::faults

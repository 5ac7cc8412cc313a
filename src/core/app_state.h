#pragma once

#include <exception>
#include <mutex>

#include "core/config.h"

namespace ew {

// The one lock of the launcher: it owns the Config record. Hold it only for short steps, never
// across a network wait or a blocking job. Not re-entrant.
class AppState {
 public:
  explicit AppState(Config config) : config_(std::move(config)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  class Guard {
   public:
    explicit Guard(AppState& state) : lock_(state.mutex_), config_(state.config_) {}
    // A command that fails while holding the record could leave it half changed: stop, as a
    // poisoned lock would.
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) std::terminate();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    Config& operator*() { return config_; }
    Config* operator->() { return &config_; }
    const Config& operator*() const { return config_; }
    const Config* operator->() const { return &config_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Config& config_;
    int exceptions_ = std::uncaught_exceptions();
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  Config config_;
};

}  // namespace ew

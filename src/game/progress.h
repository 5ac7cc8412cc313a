#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ew {

// The installer's phases as the page's progress event names them.
enum class ProgressPhase { download, unpack, check };

constexpr std::string_view progress_phase_text(ProgressPhase phase) {
  switch (phase) {
    case ProgressPhase::download: return "download";
    case ProgressPhase::unpack: return "unpack";
    case ProgressPhase::check: return "check";
  }
  return "check";
}

// Reports installer progress: the phase, the amount done and the amount in all.
using ProgressFn = std::function<void(ProgressPhase phase, std::uint64_t got, std::uint64_t total)>;

}  // namespace ew

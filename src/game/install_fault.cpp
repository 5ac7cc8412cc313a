/*
 * Turns an InstallFault into the text the page and the log receive. Each kind maps to a fixed
 * word, or to a prefix followed by its detail or the system error's message. A write that ran out
 * of space also gets the needed and free sizes, which amount rounds up for the player.
 */
#include "game/install_fault.h"

namespace ew {
namespace {

// A size as the player reads it: megabytes below a gigabyte, else gigabytes to one decimal.
std::string amount(std::uint64_t bytes) {
  constexpr std::uint64_t kMega = std::uint64_t{1000} * 1000;
  constexpr std::uint64_t kGiga = 1000 * kMega;
  // Rounded up: 1,500,001 bytes gives 2 MB, and 0 bytes gives 0 MB.
  if (bytes < kGiga) return std::to_string((bytes + kMega - 1) / kMega) + " MB";
  // Tenths of a gigabyte, rounded up: 1,250,000,000 bytes gives 13 tenths, shown as 1.3 GB.
  const std::uint64_t tenths = (bytes + (kGiga / 10) - 1) / (kGiga / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

std::string write_text(const InstallFault& fault) {
  std::string text = "write: " + (fault.detail.empty() ? "" : fault.detail + ": ") + fault.error.message();
  // A needed of 0 means the size is not known, so the sizes are left out rather than printed as 0
  // MB.
  if (out_of_space(fault) && fault.needed != 0) {
    text += " (the install needs at least " + amount(fault.needed) + ", " + amount(fault.free) + " free)";
  }
  return text;
}

}  // namespace

bool out_of_space(const InstallFault& fault) {
  return fault.kind == InstallFault::Kind::write && fault.error == std::errc::no_space_on_device;
}

std::string install_fault_text(const InstallFault& fault) {
  using Kind = InstallFault::Kind;
  switch (fault.kind) {
    case Kind::none: return {};
    case Kind::offline: return "offline";
    case Kind::manifest: return "manifest";
    case Kind::platform: return "platform";
    case Kind::not_download_url: return "not a download url";
    case Kind::folder_not_empty: return "folder not empty";
    case Kind::folder_in_use: return "folder in use";
    case Kind::no_default_folder: return "write: no safe default folder";
    case Kind::client:
    // These carry the failing layer's own text with no prefix.
    case Kind::url: return fault.detail;
    case Kind::net: return "net: " + fault.detail;
    case Kind::http: return "http " + std::to_string(fault.status);
    case Kind::write: return write_text(fault);
    case Kind::size: return "size";
    case Kind::sha256: return "sha256";
    case Kind::unreadable_archive:
      return (fault.detail.empty() ? "" : fault.detail + ": ") + fault.error.message();
    case Kind::unzip: return "unzip: " + fault.detail;
    case Kind::one_path_twice: return "unzip: Two entries of one name";
    case Kind::file_and_folder: return "unzip: " + fault.detail + ": both a file and a folder";
    case Kind::empty_name: return "unzip: " + fault.detail + ": file without a name";
    case Kind::outside_folder: return "zip entry outside the folder: " + fault.detail;
    case Kind::layout: return "layout";
    case Kind::move: return "move: " + fault.detail + ": " + fault.error.message();
    case Kind::prefix_not_found: return "prefix not found";
    case Kind::unreadable: return "read: " + fault.detail + ": " + fault.error.message();
  }
  // Reached only for a value outside the listed kinds.
  return fault.detail;
}

}  // namespace ew

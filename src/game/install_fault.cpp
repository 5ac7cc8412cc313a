#include "game/install_fault.h"

namespace ew {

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
    case Kind::url: return fault.detail;
    case Kind::net: return "net: " + fault.detail;
    case Kind::http: return "http " + std::to_string(fault.status);
    case Kind::write:
      return "write: " + (fault.detail.empty() ? "" : fault.detail + ": ") + fault.error.message();
    case Kind::size: return "size";
    case Kind::sha256: return "sha256";
    case Kind::unreadable_archive: return fault.error.message();
    case Kind::unzip: return "unzip: " + fault.detail;
    case Kind::one_path_twice: return "unzip: Two entries of one name";
    case Kind::file_and_folder: return "unzip: " + fault.detail + ": both a file and a folder";
    case Kind::empty_name: return "unzip: " + fault.detail + ": file without a name";
    case Kind::outside_folder: return "zip entry outside the folder: " + fault.detail;
    case Kind::layout: return "layout";
    case Kind::move: return "move: " + fault.error.message();
    case Kind::prefix_not_found: return "prefix not found";
  }
  return fault.detail;
}

}  // namespace ew

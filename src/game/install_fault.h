#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace ew {

// Why an install stopped. The page sorts a failure by the first words of its text, so the text
// is made in one place only, install_fault_text; everything else compares the kind.
struct InstallFault {
  enum class Kind {
    none,                // nothing has failed yet
    offline,             // the manifest could not be fetched: the server is out of reach
    manifest,            // the manifest failed otherwise: a status, its signature or content
    platform,            // the manifest has no "windows" entry
    not_download_url,    // the archive is off the download host
    folder_not_empty,    // the install folder holds something other than the game
    folder_in_use,       // another install into the same folder runs
    no_default_folder,   // no folder was chosen and no folder of the user's own can hold the game
    client,              // the HTTP client could not be built
    url,                 // the archive's URL does not parse
    net,                 // the request or a body chunk failed
    http,                // a status outside 200 to 299
    write,               // a file or folder could not be made or written
    size,                // more or fewer bytes than the manifest's size
    sha256,              // the digest differs from the manifest's
    unreadable_archive,  // the downloaded archive cannot be opened
    unzip,               // the archive reader failed
    one_path_twice,      // two file entries land on one path
    file_and_folder,     // a file entry's name is also a folder's, or on another entry's path
    empty_name,          // a file entry without a name
    outside_folder,      // an entry's name would leave the unpack folder
    layout,              // no folder in the archive looks like the game
    move,                // a rename of the swap failed
    prefix_not_found,    // a listed file lies outside the folder listed
    unreadable,          // a file or folder of the new game could not be read while it was listed
  };

  Kind kind = Kind::none;
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers asks for
  // the {} of the members that InstallFault{.kind = ...} leaves out.
  std::error_code error{};  // write, unreadable_archive, move, unreadable, unzip's reads: the system's error
  std::string detail{};     // client, url, net, unzip: the failing layer's text; outside_folder: the name;
                            // file_and_folder, empty_name: the entry; write: the file it
                            // failed on; move: the install folder; unreadable: the path that
                            // could not be read; unreadable_archive: the archive
  // NOLINTEND(readability-redundant-member-init)
  int status = 0;  // http
  // write, when the disk is full: the bytes the install needs at least, and those free once the
  // install's own files are gone (both 0 when not known)
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
};

// A write that failed because the file system is full.
bool out_of_space(const InstallFault& fault);

// The text the page receives and the log shows, beginning with the word the page sorts it by.
std::string install_fault_text(const InstallFault& fault);

}  // namespace ew

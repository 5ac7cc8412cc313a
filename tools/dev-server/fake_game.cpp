/*
 * Builds a zip archive, in memory, of a small game build: a top folder holding an executable shell
 * script, a build-number file, and a data folder with a version file and 3 MiB of pseudo-random
 * bytes. The entries are listed first; each is then added to a libzip archive backed by a memory
 * buffer source and given its compression method, Unix mode and a fixed modification time. After
 * zip_close the buffer's bytes are read back out. Seeding the noise with the build number and
 * fixing every timestamp make the same build and version give the same bytes; any libzip failure
 * returns libzip's error text.
 */
#include "dev-server/fake_game.h"

#include <zip.h>

#include <memory>
#include <random>
#include <vector>

namespace ew::dev {
namespace {

// Regular-file type bits with rwxr-xr-x; the mode later goes into the high 16 bits of the external
// attributes, where Unix unzip tools read it.
constexpr std::uint32_t kScriptMode = 0100755;
constexpr std::uint32_t kFileMode = 0100644;
// Directory type bits with rwxr-xr-x.
constexpr std::uint32_t kFolderMode = 040755;
constexpr time_t kFixedTime = 1704067200;  // 2024-01-01: fixed so the archive's digest is too
// 3 * 1024 * 1024 = 3,145,728 bytes.
constexpr std::size_t kDataBytes = std::size_t{3} * 1024 * 1024;

// The script changes to its own directory first, so build.txt and started.txt resolve beside it
// whatever the caller's working directory is.
constexpr char kGameScript[] = R"sh(#!/bin/sh
# Stand-in for the game, served by the development servers: notes each start, then idles a moment.
cd "$(dirname "$0")" || exit 1
echo "Emberwake build $(cat build.txt) started $(date -u +%Y-%m-%dT%H:%M:%SZ)" >> started.txt
sleep 1
)sh";

// A name ending in '/' becomes a folder entry and its data is not used; compress picks deflate
// over store.
struct Entry {
  std::string name;
  std::string data;
  std::uint32_t mode;
  bool compress;
};

// Noise that does not compress, the same for every start.
std::string level_data(std::int64_t build) {
  // The same build seeds the same sequence; each byte is the low 8 bits of one 64-bit draw. Its
  // entry is stored, not deflated, since noise does not shrink.
  std::mt19937_64 noise(static_cast<std::uint64_t>(build));
  std::string bytes(kDataBytes, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(noise() & 0xff);
  return bytes;
}

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

// Stats the source for its size, then reads the whole buffer in one call.
Result<std::string, std::string> read_source(zip_source_t* source) {
  zip_stat_t stat;
  if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
    return fail(zip_text(zip_source_error(source)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  // Any count other than the full size fails, including -1 on a read error.
  if (got != static_cast<zip_int64_t>(bytes.size())) return fail(std::string("short read of the archive"));
  return bytes;
}

}  // namespace

Result<std::string, std::string> fake_game_archive(std::int64_t build, const std::string& version) {
  const std::vector<Entry> entries = {
      {"Emberwake/", "", kFolderMode, false},
      {"Emberwake/Emberwake.exe", kGameScript, kScriptMode, true},
      {"Emberwake/build.txt", std::to_string(build) + "\n", kFileMode, true},
      {"Emberwake/Emberwake_Data/", "", kFolderMode, false},
      {"Emberwake/Emberwake_Data/version.txt", version + "\n", kFileMode, true},
      {"Emberwake/Emberwake_Data/resources.assets", level_data(build), kFileMode, false},
  };

  zip_error_t error;
  zip_error_init(&error);
  // Runs zip_error_fini on every return path below.
  const std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> error_guard(&error, zip_error_fini);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) return fail(zip_text(&error));
  // Drops this function's reference on return; zip_source_keep below adds one so the source
  // outlives the archive.
  const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> source_guard(source, zip_source_free);
  // ZIP_TRUNCATE starts from an empty archive rather than parsing the empty buffer.
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (archive == nullptr) return fail(zip_text(&error));
  // Without the extra reference, zip_close would free the buffer along with the archive.
  zip_source_keep(source);  // the bytes are read from it after zip_close

  for (const auto& entry : entries) {
    // Entry names here are never empty, so back() is defined.
    const bool folder = entry.name.back() == '/';
    zip_int64_t index = -1;
    if (folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else if (zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0)) {
      index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      // A source refused by zip_file_add still belongs to the caller; once added, the archive owns
      // it.
      if (index < 0) zip_source_free(data);
    }
    // Used only after the short-circuit below has seen index >= 0.
    const auto at = static_cast<zip_uint64_t>(index);
    // Folders keep their default compression. The mode is shifted into the upper 16 bits, so
    // 0100644 becomes 0100644 << 16.
    if (index < 0 ||
        (!folder &&
         zip_set_file_compression(archive, at, entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, entry.mode << 16) != 0 ||
        zip_file_set_mtime(archive, at, kFixedTime, 0) != 0) {
      // The text is copied before zip_discard frees the archive that owns it.
      const std::string text = zip_strerror(archive);
      zip_discard(archive);
      return fail(text);
    }
  }
  // zip_close writes the archive into the buffer source; on failure the archive is still open, so
  // it is discarded.
  if (zip_close(archive) != 0) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    return fail(text);
  }
  return read_source(source);
}

}  // namespace ew::dev

/*
 * Reads a zip archive with libzip, entry by entry, into names and full contents, stopping at the
 * first error, as a reference to compare the launcher's unpacking with. In files_as_unpacked mode,
 * unflagged names of entries made on DOS-like systems are decoded strictly and folder entries are
 * skipped. Otherwise every entry is read to its end, folders too, so a damaged folder entry still
 * counts as an error.
 */
#include "support/libzip_reading.h"

#include <zip.h>

#include <memory>

namespace ew::test {

namespace {

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which is all a read-only archive
  // needs.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

constexpr zip_uint8_t kInfoZipNtfs = 11;  // MVS to the format

// Whether the entry's central record says it was made on FAT, HPFS, NTFS (as the format and as
// Info-ZIP number it) or VFAT, where unflagged names are in a DOS code page.
bool made_on_dos(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // An entry whose attributes cannot be read counts as not made on DOS, keeping libzip's default
  // name reading.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_OS_2 || system == ZIP_OPSYS_WINDOWS_NTFS ||
         system == kInfoZipNtfs || system == ZIP_OPSYS_VFAT;
}

}  // namespace

ReferenceReading read_with_libzip(const std::filesystem::path& archive_path, LibzipReading what) {
  const bool as_unpacked = what == LibzipReading::files_as_unpacked;
  ReferenceReading reading;
  int code = 0;
  const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    reading.error = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reading;
  }
  reading.opened = true;
  const auto count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto at = static_cast<zip_uint64_t>(index);
    const char* name = zip_get_name(archive.get(), at,
                                    as_unpacked && made_on_dos(archive.get(), at) ? ZIP_FL_ENC_STRICT : 0);
    if (name == nullptr) {
      reading.error = zip_strerror(archive.get());
      return reading;
    }
    std::string entry_name(name);
    const bool folder = entry_name.ends_with('/') || (as_unpacked && entry_name.ends_with('\\'));
    if (folder && as_unpacked) continue;
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), at, 0));
    if (!entry) {
      reading.error = entry_name + ": " + zip_strerror(archive.get());
      return reading;
    }
    std::string contents;
    char buffer[65536];
    zip_int64_t got = 0;
    // Reading to the end lets libzip check the CRC-32 and size; a failure shows up as a negative
    // count.
    while ((got = zip_fread(entry.get(), buffer, sizeof buffer)) > 0) {
      contents.append(buffer, static_cast<std::size_t>(got));
    }
    if (got < 0) {
      reading.error = entry_name + ": " + zip_file_strerror(entry.get());
      return reading;
    }
    if (!folder) reading.files.emplace_back(std::move(entry_name), std::move(contents));
  }
  return reading;
}

}  // namespace ew::test

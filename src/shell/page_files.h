#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ew {

// One page file as the build packed it: Brotli-compressed bytes under its key ("/app.js").
struct PageFile {
  std::string_view key;
  std::span<const unsigned char> compressed;
  std::size_t size;  // decompressed
  // Script hash sources ('sha256-...') to allow in this document's policy; HTML documents only.
  std::span<const std::string_view> script_hashes;
};

// The files of one packed folder, sorted by key.
struct PageTable {
  std::span<const PageFile> files;
};

// The path a request asks for: the URL cut at '?' or '#', without the origin and one trailing
// '/', percent-decoded; "index.html" when nothing is left, else without its leading '/'.
std::string requested_path(std::string_view url, std::string_view origin);

// The table key of a path below the page folder: '/' followed by its components joined by '/'.
// Both '/' and '\' separate; empty and "." components are dropped, ".." components stay.
std::string page_key(std::string_view path);

const PageFile* find_exact(const PageTable& table, std::string_view key);

// The entry served for a key: the key itself, then with ".html", then with "/index.html",
// then "/index.html".
const PageFile* find_page_file(const PageTable& table, std::string_view key);

// The entry's bytes, decompressed anew; nothing when the stored bytes are not valid Brotli.
std::optional<std::string> decompress(const PageFile& file);

// The media type of a response, from the requested name first and then from the bytes.
std::string media_type(std::string_view path, std::string_view bytes);

// The policy with the hash sources appended to script-src (which gains 'self' when it lacks it).
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

struct PageResponse {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The whole answer to a request for `url`; nothing only when the table has no "/index.html".
std::optional<PageResponse> serve_page_request(const PageTable& table, std::string_view url,
                                               std::string_view origin, std::string_view policy);

}  // namespace ew

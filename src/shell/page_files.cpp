/*
 * Turns a page-scheme URL into a response from the packed page table. The URL is cut down to a
 * path and normalised into a table key. The key is looked up with .html and index fallbacks and
 * the entry is Brotli-decompressed. The response gets a media type, a CORS origin header and, for
 * HTML entries, a Content-Security-Policy extended with the entry's script hashes. The media type
 * comes from the extension first, then from magic bytes, then from a per-extension fallback.
 * find_exact's binary search needs the table sorted by key.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/ascii.h"
#include "core/utf8.h"

namespace ew {
namespace {

constexpr std::string_view kIndex = "/index.html";

// "%XX" becomes its byte; a '%' without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires two more characters after the '%', so a trailing "%4" is kept
    // literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // Two hex digits give one byte 0–255; "%2F" gives 2*16+15 = 47, a '/', which page_key then
        // treats as a separator. Decoding is done only once, so "%2541" becomes "%41".
        out.push_back(static_cast<char>((high * 16) + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with_html(std::string_view key) { return key.ends_with(".html"); }

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on the same five blank characters as trim; a run of blanks yields no empty words.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t\n\r\f", at);
    if (start == std::string_view::npos) break;
    // find_first_of returns npos for the last word, so min clamps its end to the text size.
    const auto end = std::min(text.find_first_of(" \t\n\r\f", start), text.size());
    out.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// Only these lowercase extensions map by name; media_type lowers the extension before the lookup.
std::optional<std::string> type_by_name(std::string_view extension) {
  struct Rule {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Rule, 12> rules = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& rule : rules) {
    if (rule.extension == extension) return std::string(rule.type);
  }
  return std::nullopt;
}

// The size check runs first, so substr never starts past the end; a buffer that is too short
// simply does not match.
bool starts_with_at(std::string_view bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// A text that opens like an HTML document, after an optional byte-order mark and blanks.
bool looks_like_html(std::string_view bytes) {
  // A UTF-8 byte-order mark is skipped before looking for an opening.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Only the first 1024 bytes are trimmed, so more leading blanks than that leave nothing to
  // match. Sixteen lowered bytes cover the longest opening, "<!doctype html" at 14 characters.
  bytes = trim(bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024)));
  const std::string head = ascii_lower(bytes.substr(0, std::min<std::size_t>(bytes.size(), 16)));
  constexpr std::array<std::string_view, 6> kOpenings = {"<!doctype html", "<html",   "<head",
                                                         "<body",          "<script", "<!--"};
  return std::ranges::any_of(kOpenings, [&](std::string_view opening) { return head.starts_with(opening); });
}

std::optional<std::string> type_by_content(std::string_view bytes) {
  using namespace std::string_view_literals;
  struct Signature {
    std::size_t at;
    std::string_view magic;
    std::string_view type;
  };
  // The sv literals keep the embedded NUL bytes of the magic strings, which a plain const char*
  // literal would cut short.
  static constexpr std::array<Signature, 16> signatures = {{
      {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
      {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
      {0, "GIF87a"sv, "image/gif"},
      {0, "GIF89a"sv, "image/gif"},
      {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
      {0, "wOFF"sv, "application/font-woff"},
      {0, "wOF2"sv, "application/font-woff"},
      {0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
      {0, "OTTO"sv, "application/font-sfnt"},
      {0, "%PDF-"sv, "application/pdf"},
      {0, "PK\x03\x04"sv, "application/zip"},
      {0, "\x1F\x8B"sv, "application/gzip"},
      {0,
       "\x00"
       "asm"sv,
       "application/wasm"},
      {0, "OggS"sv, "audio/ogg"},
      {0, "ID3"sv, "audio/mpeg"},
      {4, "ftyp"sv, "video/mp4"},
  }};
  // RIFF containers name their kind at offset 8.
  if (starts_with_at(bytes, 0, "RIFF")) {
    if (starts_with_at(bytes, 8, "WEBP")) return "image/webp";
    if (starts_with_at(bytes, 8, "WAVE")) return "audio/wav";
    if (starts_with_at(bytes, 8, "AVI ")) return "video/x-msvideo";
  }
  // Signatures are tried in table order and the first match wins; text openings are checked only
  // after every binary signature.
  for (const auto& signature : signatures) {
    if (starts_with_at(bytes, signature.at, signature.magic)) return std::string(signature.type);
  }
  if (looks_like_html(bytes)) return "text/html";
  if (starts_with_at(bytes, 0, "<?xml")) return "text/xml";
  return std::nullopt;
}

// Reached only when neither the name nor the bytes give a type. No extension means
// application/octet-stream, but an unknown one means text/html, so a plain "notes.md" is served as
// HTML.
std::string fallback_type(std::optional<std::string_view> extension) {
  if (!extension) return "application/octet-stream";
  if (*extension == "bin") return "application/octet-stream";
  if (*extension == "ico") return "image/vnd.microsoft.icon";
  if (*extension == "mp4") return "video/mp4";
  if (*extension == "rtf") return "application/rtf";
  return "text/html";
}

}  // namespace

std::string requested_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  // A URL from another origin keeps its full text, which page_key then splits like any path.
  if (url.starts_with(origin)) url.remove_prefix(origin.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  // Decoded bytes may not be valid UTF-8, so the path is passed through to_valid_utf8 before it
  // serves as a key or for the media type.
  const std::string path = to_valid_utf8(percent_decode(url));
  // An empty URL, the bare origin, or the origin plus '/' all leave nothing and ask for the index.
  if (path.empty()) return "index.html";
  return path.starts_with('/') ? path.substr(1) : path;
}

// Example: "docs\\.//a.html" gives "/docs/a.html", and an empty path gives "/".
std::string page_key(std::string_view path) {
  std::string key;
  std::size_t at = 0;
  // The <= test also takes the component after the last separator; at == size yields an empty
  // component, which is dropped.
  while (at <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", at), path.size());
    const auto component = path.substr(at, end - at);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    at = end + 1;
  }
  return key.empty() ? "/" : key;
}

// Binary search by key, so the files must be sorted in std::string_view byte order.
const PageFile* find_exact(const PageTable& table, std::string_view key) {
  const auto found = std::ranges::lower_bound(table.files, key, {}, &PageFile::key);
  if (found == table.files.end() || found->key != key) return nullptr;
  return &*found;
}

// Example: "/docs" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html", so any
// unknown key falls back to the root index.
const PageFile* find_page_file(const PageTable& table, std::string_view key) {
  const std::string candidates[] = {std::string(key), std::string(key) + ".html",
                                    std::string(key) + "/index.html", std::string(kIndex)};
  for (const auto& candidate : candidates) {
    if (const auto* file = find_exact(table, candidate)) return file;
  }
  return nullptr;
}

// The buffer is sized from the stored decompressed size. A decode that does not succeed, or that
// produces another length, is refused.
std::optional<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
}

// path is the requested path, not the table key, so "docs" served from "/docs.html" has no
// extension and is typed from its bytes. The dot is searched over the whole path, so "v1.2/readme"
// yields the extension "2/readme", which names no type.
std::string media_type(std::string_view path, std::string_view bytes) {
  std::optional<std::string> extension;
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos) {
    extension = ascii_lower(path.substr(dot + 1));
  }
  if (extension) {
    if (auto type = type_by_name(*extension)) return *type;
  }
  if (auto type = type_by_content(bytes)) return *type;
  return fallback_type(extension);
}

// Example: "default-src 'self'; script-src 'none'" with hash "'sha256-A'" gives "default-src
// 'self'; script-src 'none' 'self' 'sha256-A'".
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> directives;
  std::size_t at = 0;
  // The <= test also parses the text after the last ';'; blank pieces between semicolons give no
  // directive.
  while (at <= policy.size()) {
    const auto end = std::min(policy.find(';', at), policy.size());
    auto parts = words(trim(policy.substr(at, end - at)));
    if (!parts.empty()) {
      Directive directive{parts.front(), {}};
      directive.sources.assign(parts.begin() + 1, parts.end());
      directives.push_back(std::move(directive));
    }
    at = end + 1;
  }
  if (!hashes.empty()) {
    // Only the first script-src is extended, and directive names are compared case-sensitively.
    auto script = std::ranges::find_if(directives, [](const Directive& d) { return d.name == "script-src"; });
    if (script == directives.end()) {
      directives.push_back({"script-src", {}});
      script = directives.end() - 1;
    }
    // A newly added script-src overrides default-src for scripts, so without 'self' it would
    // refuse the page's own script files.
    if (std::find(script->sources.begin(), script->sources.end(), "'self'") == script->sources.end()) {
      script->sources.emplace_back("'self'");
    }
    // Hashes are appended as given, even when the directive already lists them.
    script->sources.insert(script->sources.end(), hashes.begin(), hashes.end());
  }
  // The policy is rebuilt with single spaces and "; " separators, so even with no hashes its
  // spacing is normalised; an empty policy gives "".
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

// Yields nothing when no candidate key exists or decompression fails.
std::optional<PageResponse> serve_page_request(const PageTable& table, std::string_view url,
                                               std::string_view origin, std::string_view policy) {
  const std::string path = requested_path(url, origin);
  const PageFile* file = find_page_file(table, page_key(path));
  if (file == nullptr) return std::nullopt;
  auto bytes = decompress(*file);
  if (!bytes) return std::nullopt;
  PageResponse response;
  // HTML is judged by the table key, so "/docs" resolved to "/docs/index.html" also gets the
  // policy header.
  const bool html = ends_with_html(file->key);
  // Only HTML bodies pass through to_valid_utf8; other files keep their exact bytes.
  response.body = html ? to_valid_utf8(*bytes) : std::move(*bytes);
  response.headers.emplace_back("Content-Type", media_type(path, response.body));
  // The CORS header names the page origin itself rather than a wildcard.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (html) {
    response.headers.emplace_back("Content-Security-Policy",
                                  policy_with_script_hashes(policy, file->script_hashes));
  }
  return response;
}

}  // namespace ew

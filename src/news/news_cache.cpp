#include "news/news_cache.h"

#include <atomic>
#include <cstdint>

#include "core/file_text.h"
#include "core/home.h"
#include "core/json_document.h"
#include "platform/file_handle.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace ew {
namespace {

constexpr std::size_t kArticleKeyLength = 120;

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_continuation_byte(unsigned char c) { return (c & 0xC0U) == 0x80U; }

std::filesystem::path cache_file(const std::filesystem::path& home, std::string_view name) {
  return home / "news-cache" / std::filesystem::path(name);
}

}  // namespace

std::filesystem::path cache_temporary_for(const std::filesystem::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  std::string name = ".";
  name.append(file.filename().string()).append(".");
  name.append(std::to_string(platform::current_process_id())).append("-").append(std::to_string(counter++));
  return file.parent_path() / name.append(".tmp");
}

std::optional<std::filesystem::path> news_cache_path(std::string_view name) {
  const auto home = launcher_home();
  if (!home) return std::nullopt;
  return cache_file(*home, name);
}

std::optional<nlohmann::json> read_cached_json(std::string_view name) {
  const auto path = news_cache_path(name);
  if (!path) return std::nullopt;
  const auto text = read_utf8_file(*path);
  if (!text) return std::nullopt;
  auto document = parse_json_document(*text);
  if (!document) return std::nullopt;
  return std::move(document).value();
}

void write_cached_json(std::string_view name, const nlohmann::json& value) {
  const auto home = launcher_home();
  if (!home) return;
  const auto path = cache_file(*home, name);
  create_private_folder(*home);
  if (platform::create_folders(path.parent_path())) return;
  // std::map objects already hold their keys in byte order; a value too deep to write is dropped.
  const auto text = dump_json_document(value);
  if (!text) return;
  // Written beside the file and renamed over it: a failed write keeps the last good copy, and two
  // tasks writing one file at once never interleave their bytes.
  const auto temp = cache_temporary_for(path);
  const bool stored = !platform::write_private_file(temp, *text) && !platform::rename_path(temp, path);
  if (!stored) static_cast<void>(platform::remove_file(temp));  // best effort, as the whole cache is
}

std::string article_cache_name(std::string_view url) {
  std::string key;
  for (const char byte : url) {
    const auto c = static_cast<unsigned char>(byte);
    if (is_continuation_byte(c)) continue;  // one '-' per character, whatever its length
    key += is_ascii_alnum(c) ? byte : '-';
  }
  if (key.size() > kArticleKeyLength) key.erase(0, key.size() - kArticleKeyLength);
  return "article-" + key + ".json";
}

}  // namespace ew

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ew {

// The news list and the last good copy of each article, kept in "news-cache" in the launcher home.
// Nothing here reports a failure: a file that cannot be read or parsed is absent, a failed write is
// dropped. No lock: concurrent writes of one file each replace it whole, the last one wins.

// Nothing when there is no launcher home: then nothing is cached.
std::optional<std::filesystem::path> news_cache_path(std::string_view name);

// The file's one JSON document, whatever kind of value it is; nothing on any failure.
std::optional<nlohmann::json> read_cached_json(std::string_view name);

// Replaces the file whole with compact JSON, object keys in ascending byte order.
void write_cached_json(std::string_view name, const nlohmann::json& value);

// Where one write of `file` goes before it is renamed over it: a hidden name beside it, new for
// every write of this process and apart from other processes, so that two writes at once never
// share one.
std::filesystem::path cache_temporary_for(const std::filesystem::path& file);

// "article-{}.json": the URL's characters with every one but an ASCII letter or digit turned into
// '-', of which the last 120 are kept.
std::string article_cache_name(std::string_view url);

}  // namespace ew

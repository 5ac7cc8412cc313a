/*
 * Checks a deployment's signed latest.json. The outer document must carry a base64 signature and
 * the body as a string; the signature is verified over the body's exact bytes, and only then is
 * the body parsed and each field it uses checked. Each refusal carries a ManifestFault, which
 * callers branch on, plus a short text for the log. fetch_manifest joins the download to this
 * check.
 */
#include "game/manifest.h"

#include <algorithm>
#include <limits>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/channels.h"
#include "core/json_document.h"
#include "core/json_str.h"
#include "game/signature.h"
#include "net/net_url.h"

namespace ew {
namespace {

constexpr std::size_t kSignatureLength = 64;
constexpr std::int64_t kMaxBuild = 2147483647;

// A member's value when the document is an object holding it; else nothing.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A number written without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> signed_integer(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // nlohmann marks unsigned numbers as integers too, so this branch takes only negative ones; a
  // non-negative literal parses as unsigned.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    // 18446744073709551615 parses as unsigned but exceeds the signed range, so it falls through to
    // nothing, as does the floating-point 1.0.
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsigned_value);
    }
  }
  return std::nullopt;
}

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<PlatformBuild> platform_entry(const ServiceConfig& service, const nlohmann::json& entry) {
  const nlohmann::json* size = member(entry, "size");
  // A size that is missing, negative, fractional or 0 becomes 0 and refuses the entry; the digest
  // is lower-cased first, so upper-case hex passes.
  PlatformBuild build{
      .url = json_str(entry, "url"),
      .sha256 = ascii_lower(json_str(entry, "sha256")),
      .size = size != nullptr && size->is_number_unsigned() ? size->get<std::uint64_t>() : 0,
  };
  if (!is_download_url(service, build.url) || build.size == 0 || !is_lower_hex_digest(build.sha256)) {
    return std::nullopt;
  }
  return build;
}

}  // namespace

Result<UpdateManifest, ManifestError> check_manifest(const ServiceConfig& service,
                                                     std::string_view deployment, std::string_view bytes) {
  const auto refuse = [](ManifestFault fault, std::string text) {
    return fail(ManifestError::refused(fault, std::move(text)));
  };
  auto outer = parse_json_document(bytes);
  if (!outer) return refuse(ManifestFault::document, std::move(outer.error()));

  const nlohmann::json* sig = member(*outer, "sig");
  const nlohmann::json* body_text = member(*outer, "body");
  if (sig == nullptr || body_text == nullptr || !sig->is_string() || !body_text->is_string()) {
    return refuse(ManifestFault::unsigned_document, "unsigned");
  }
  const auto signature = decode_base64_canonical(sig->get_ref<const std::string&>());
  if (!signature || signature->size() != kSignatureLength)
    return refuse(ManifestFault::signature, "bad signature");
  const auto& body_bytes = body_text->get_ref<const std::string&>();
  // Verified over the body string as sent and before it is parsed, so every field read below comes
  // from signed bytes.
  switch (verify_ed25519(service.manifest_key_pem, *signature, service.signing_domain, body_bytes)) {
    case SignatureCheck::bad_key: return refuse(ManifestFault::key, "key");
    case SignatureCheck::bad_signature: return refuse(ManifestFault::signature, "bad signature");
    case SignatureCheck::valid: break;
  }

  auto parsed = parse_json_document(body_bytes);
  if (!parsed) return refuse(ManifestFault::document, std::move(parsed.error()));
  const nlohmann::json& body = *parsed;

  // A missing or non-integer format passes; only an integer above 1 is refused, so a format 2 body
  // is turned away.
  if (const auto format = signed_integer(member(body, "format")); format && *format > 1) {
    return refuse(ManifestFault::format, "manifest format");
  }
  UpdateManifest manifest;
  manifest.channel = json_str(body, "channel");
  // A validly signed manifest of another deployment is refused here.
  if (manifest.channel != deployment)
    return refuse(ManifestFault::channel, "wrong channel " + manifest.channel);

  const auto build = signed_integer(member(body, "build"));
  // 0, negative numbers and 2147483648 all fail here as no build.
  if (!build || *build < 1 || *build > kMaxBuild) return refuse(ManifestFault::build, "no build");
  manifest.build = *build;
  manifest.version = json_str(body, "version");
  manifest.notes = json_str(body, "notes");

  // An out-of-range minOnline is dropped rather than refused: with build 45, minOnline 50 leaves
  // min_online at 0.
  if (const auto min_online = signed_integer(member(body, "minOnline"));
      min_online && *min_online > 0 && *min_online <= manifest.build) {
    manifest.min_online = *min_online;
  }
  // The news id is kept only when its url is on the download host; otherwise news_id stays empty.
  if (const nlohmann::json* news = member(body, "news");
      news != nullptr && is_download_url(service, json_str(*news, "url"))) {
    manifest.news_id = json_str(*news, "id");
  }
  if (const nlohmann::json* platforms = member(body, "platforms");
      platforms != nullptr && platforms->is_object()) {
    // The object's members are held sorted by their names' bytes.
    for (const auto& [name, entry] : platforms->items()) {
      auto platform = platform_entry(service, entry);
      // One bad platform refuses the whole manifest, even when windows itself is fine; by the sort
      // order, the first bad name is the one reported.
      if (!platform) return refuse(ManifestFault::entry, "bad entry " + name);
      manifest.platforms.emplace(name, std::move(*platform));
    }
  }
  return manifest;
}

Result<UpdateManifest, ManifestError> fetch_manifest(const ServiceConfig& service,
                                                     std::string_view deployment) {
  // A transport failure keeps get_bytes' own error, so latest_error_word can tell offline and 404
  // apart.
  auto bytes = get_bytes(service, manifest_url(service, deployment), kManifestLimits);
  if (!bytes) return fail(ManifestError::transport(std::move(bytes.error())));
  return check_manifest(service, deployment, *bytes);
}

std::optional<PlatformBuild> windows_platform_entry(const UpdateManifest& manifest) {
  const auto it = manifest.platforms.find("windows");
  if (it == manifest.platforms.end()) return std::nullopt;
  return it->second;
}

}  // namespace ew

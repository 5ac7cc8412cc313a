/*
 * Checks how a launcher page request becomes a reply. The URL is cut to a path and the path to a
 * table key. The key is looked up, falling back to the document, and the stored bytes are
 * decompressed. The reply gets a media type, an origin header and, for HTML documents, a policy
 * whose script-src carries the hashes recorded for that document. Expected hashes come from
 * hash_source, not from the table, so a wrong hash in the table shows up here.
 */
#include "shell/page_files.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include "hash_source.h"

#include <map>

namespace ew {

// The table every lookup test reads; the expectations below show it holds /index.html,
// /about.html, /app.js, /style.css and /docs/index.html.
const PageTable& fixture_page_table();

namespace {

using test::hash_source;

constexpr std::string_view kOrigin = "emberwake://launcher";
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; connect-src ipc:";

// Flattens the reply's header list so tests can index it by name; a repeated name keeps its last
// value, and indexing a missing name yields an empty string.
std::map<std::string, std::string> header_map(const PageResponse& response) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : response.headers) headers[name] = value;
  return headers;
}

// Query and fragment are dropped, then the origin and exactly one slash are cut, along with a
// trailing slash. A bare or slash-only URL gives index.html, while a doubled slash leaves an empty
// path. Percent escapes decode, %2F included, and malformed ones stay as written.
TEST(PagePaths, RequestedPathCutsQueryOriginAndOneSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"emberwake://launcher", "index.html"},
      {"emberwake://launcher/", "index.html"},
      {"emberwake://launcher/app.js?v=2", "app.js"},
      {"emberwake://launcher/app.js#x", "app.js"},
      {"emberwake://launcher/?x#y", "index.html"},
      {"emberwake://launcher/fonts/", "fonts"},
      {"emberwake://launcher//", ""},
      {"emberwake://launcher/a%20b/c%2Fd.txt", "a b/c/d.txt"},
      {"emberwake://launcher/%zz%4", "%zz%4"},
      {"emberwake://launcher/%FF.txt", "\xEF\xBF\xBD.txt"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(requested_path(url, kOrigin), path) << url;
}

// Backslashes count as separators, and empty and single-dot parts vanish. Two-dot parts and letter
// case are kept as given, so no path is resolved here.
TEST(PagePaths, KeysJoinComponentsAndKeepClimbs) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "/index.html"},
      {"art/v0.webp", "/art/v0.webp"},
      {"art\\v0.webp", "/art/v0.webp"},
      {"./art//v0.webp/", "/art/v0.webp"},
      {"../ui/app.js", "/../ui/app.js"},
      {"a/../b", "/a/../b"},
      {"", "/"},
      {"Art/V0.WEBP", "/Art/V0.WEBP"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(page_key(path), key) << path;
}

// Lookup tries the key, then the key plus .html, then the key plus /index.html, and otherwise
// serves /index.html. Matching is exact, so /docs/, /APP.JS and /../app.js all get the document.
// find_exact does no fallback.
TEST(PageTable, LooksUpKeyThenHtmlThenFolderIndexThenTheDocument) {
  const auto& table = fixture_page_table();
  const std::pair<std::string, std::string> cases[] = {
      {"/app.js", "/app.js"},     {"/about", "/about.html"},   {"/docs", "/docs/index.html"},
      {"/docs/", "/index.html"},  {"/missing", "/index.html"}, {"/../app.js", "/index.html"},
      {"/APP.JS", "/index.html"}, {"/", "/index.html"},
  };
  for (const auto& [key, served] : cases) {
    const auto* file = find_page_file(table, key);
    ASSERT_NE(file, nullptr) << key;
    EXPECT_EQ(file->key, served) << key;
  }
  EXPECT_EQ(find_exact(table, "/about"), nullptr);
}

// A stored file is undone only when its bytes decode to exactly the recorded size; one byte more
// in the size is enough to refuse.
TEST(PageTable, DecompressesEachFileAsStoredAndRefusesBrokenBytes) {
  const auto* script = find_exact(fixture_page_table(), "/app.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(decompress(*script), "window.app = 1;\n");

  const unsigned char broken[] = {0x1b, 0xff, 0x00, 0x42};
  EXPECT_EQ(decompress(PageFile{"/x", broken, 10, {}}), std::nullopt);
  PageFile wrong_size = *script;
  wrong_size.size += 1;
  EXPECT_EQ(decompress(wrong_size), std::nullopt);
}

// Hashes are kept in document order, the external script first and the inline one second.
TEST(PageTable, HtmlDocumentsRecordTheScriptHashAndTheirInlineScripts) {
  const auto& table = fixture_page_table();
  const std::string script_hash = hash_source("window.app = 1;\n");
  const auto* index = find_exact(table, "/index.html");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->script_hashes.size(), 2U);
  EXPECT_EQ(index->script_hashes[0], script_hash);
  EXPECT_EQ(index->script_hashes[1], hash_source("window.inline = 1;"));
  // 8 characters of quote and sha256- prefix, 44 of Base64 for the 32-byte digest, and the closing
  // quote make 53.
  EXPECT_EQ(index->script_hashes[0].size(), 53U);

  const auto* about = find_exact(table, "/about.html");
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(about->script_hashes.size(), 1U);
  EXPECT_EQ(about->script_hashes[0], script_hash);
  EXPECT_TRUE(find_exact(table, "/style.css")->script_hashes.empty());
}

TEST(MediaTypes, NameFirstThenContentThenFallbacks) {
  const std::string webp = std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16);
  const std::string woff2 = std::string("wOF2\x00\x01", 6);
  const std::string html = "\xEF\xBB\xBF \n<!DOCTYPE html><html>";
  struct Case {
    std::string path;
    std::string bytes;
    std::string type;
  };
  const Case cases[] = {
      {"style.css", html, "text/css"},
      {"x.LESS", "", "text/css"},
      {"x.sass", "", "text/css"},
      {"x.styl", "", "text/css"},
      {"x.csv", "", "text/csv"},
      {"x.HTML", "", "text/html"},
      {"app.js", html, "text/javascript"},
      {"m.mjs", "", "text/javascript"},
      {"d.json", "", "application/json"},
      {"d.jsonld", "", "application/ld+json"},
      {"i.svg", "", "image/svg+xml"},
      {"fonts/OFL-Grenze.txt", woff2, "text/plain"},
      {"art/v0.webp", webp, "image/webp"},
      {"art/V0.WEBP", html, "text/html"},
      {"fonts/x.woff2", woff2, "application/font-woff"},
      {"fonts/x.woff", std::string("wOFF\x00\x01", 6), "application/font-woff"},
      {"picture.bin", "\x89PNG\r\n\x1A\n", "image/png"},
      {"style", html, "text/html"},
      {"index.html", "plain words", "text/html"},
      {"noext", "plain words", "application/octet-stream"},
      {"x.bin", "plain words", "application/octet-stream"},
      {"x.ico", "plain words", "image/vnd.microsoft.icon"},
      {"x.mp4", "plain words", "video/mp4"},
      {"x.rtf", "plain words", "application/rtf"},
      {"x.webp", "plain words", "text/html"},
      {"x.", "plain words", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.path, c.bytes), c.type) << c.path;
}

// script-src gets 'self' when it lacks it and then the hashes in the given order. When there is no
// script-src, one is added at the end. Other directives keep their order, with stray spaces and
// empty directives dropped.
TEST(Policy, AppendsHashesToScriptSrcAndKeepsTheRest) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  struct Case {
    std::string policy;
    std::string expected;
  };
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; connect-src ipc: ipc://x",
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; connect-src ipc: ipc://x"},
      {"default-src 'self';  img-src 'self' data: ;",
       "default-src 'self'; img-src 'self' data:; script-src 'self' "
       "'sha256-a' 'sha256-b'"},
      {"script-src https://x", "script-src https://x 'self' 'sha256-a' 'sha256-b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
  // With no hashes the policy is still rewritten; only spacing and separators change.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self' ;script-src 'self'", {}),
            "default-src 'self'; script-src 'self'");
}

// Every URL is answered, and a missing file gets the document's body while its type still follows
// the requested name, as nothing.css shows. The policy header goes only with replies whose body is
// the HTML document.
TEST(ServePage, AnswersEveryRequestWithAFileItsTypeAndHeaders) {
  const auto& table = fixture_page_table();
  struct Case {
    std::string url;
    std::string body_starts;
    std::string type;
    bool policy;
  };
  const Case cases[] = {
      {"emberwake://launcher", "<!doctype html><title>fixture", "text/html", true},
      {"emberwake://launcher/", "<!doctype html><title>fixture", "text/html", true},
      {"emberwake://launcher/app.js?v=2", "window.app", "text/javascript", false},
      {"emberwake://launcher/app.js#x", "window.app", "text/javascript", false},
      {"emberwake://launcher/art/V0.WEBP", "<!doctype html><title>fixture", "text/html", true},
      {"emberwake://launcher/nothing.css", "<!doctype html><title>fixture", "text/css", true},
      {"emberwake://launcher/style", "<!doctype html><title>fixture", "text/html", true},
      {"emberwake://launcher/style.css", "p {", "text/css", false},
      {"emberwake://launcher/docs", "<!doctype html><p>docs", "text/html", true},
  };
  for (const auto& c : cases) {
    const auto response = serve_page_request(table, c.url, kOrigin, kPolicy);
    ASSERT_TRUE(response) << c.url;
    EXPECT_TRUE(response->body.starts_with(c.body_starts)) << c.url;
    auto headers = header_map(*response);
    EXPECT_EQ(headers["Content-Type"], c.type) << c.url;
    EXPECT_EQ(headers["Access-Control-Allow-Origin"], kOrigin) << c.url;
    EXPECT_EQ(headers.count("Content-Security-Policy"), c.policy ? 1U : 0U) << c.url;
  }
  // The hashes land inside script-src right after 'self', before the directives that follow it.
  const auto index = serve_page_request(table, "emberwake://launcher/", kOrigin, kPolicy);
  EXPECT_EQ(header_map(*index)["Content-Security-Policy"],
            "default-src 'self'; script-src 'self' " + hash_source("window.app = 1;\n") + " " +
                hash_source("window.inline = 1;") + "; connect-src ipc:");
}

// With an empty table the document fallback has nothing to serve, so there is no reply at all.
TEST(ServePage, NothingWithoutTheDocument) {
  const PageTable empty{};
  EXPECT_FALSE(serve_page_request(empty, "emberwake://launcher/app.js", kOrigin, kPolicy).has_value());
}

}  // namespace
}  // namespace ew

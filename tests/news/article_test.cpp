/*
 * Tests the launcher's "article" call end to end through a LauncherFixture wired to a local HTTPS
 * server. The call fetches the JSON article, checks its title and markup, turns each picture into
 * a data URL and stores the answer in the news cache. A failure answers with the first fault's
 * text and stores nothing. If a later fetch or check fails, the stored copy is answered instead.
 * image_data_url is also tested on its own.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "news/news_cache.h"
#include "news/picture.h"
#include "news_test_support.h"
#include "support/launcher_fixture.h"

namespace ew {
namespace {

using test::HttpReply;
using test::kDownload;
using test::png_body;

class Articles : public ::testing::Test {
 protected:
  void serve_article(const std::string& path, const nlohmann::json& document) {
    server.serve(path, HttpReply::json(document));
  }
  std::vector<std::string> request_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }
  // Nothing logged is checked as launcher.log not existing under the launcher's home.
  bool logged_nothing() const { return !std::filesystem::exists(launcher.home() / "launcher.log"); }

  test::HttpsServer server;
  // launcher is built from server's service config, so server must be declared first to be
  // constructed first.
  test::LauncherFixture launcher{Config{}, server.service_config()};
};

// Title and date pass through as written, and the unknown "other" field is dropped. The date may
// hold angle brackets, while the title may not (see the title case in the failure test). A missing
// picture keeps its image block with src null. Pictures are fetched once each, in order, after the
// article.
TEST_F(Articles, FetchesChecksEmbedsPicturesAndStoresTheArticle) {
  const std::string url = kDownload + "/news/a.json";
  serve_article("/news/a.json", {{"title", "Patch **1**"},
                                 {"date", "<2024>"},
                                 {"other", 1},
                                 {"body", "# Big **news**\r\nfirst\r\nsecond\n\n![Map](" + kDownload +
                                              "/p/map.png)\n![](" + kDownload + "/p/missing.png)\n- one"}});
  server.serve("/p/map.png", HttpReply::text(200, png_body("map")));

  const auto answer = launcher.call("article", {{"url", url}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  const nlohmann::json expected = {
      {"title", "Patch **1**"},
      {"date", "<2024>"},
      {"blocks",
       {{{"kind", "heading"}, {"text", "Big **news**"}, {"src", nullptr}},
        {{"kind", "para"}, {"text", "first second"}, {"src", nullptr}},
        {{"kind", "image"},
         {"text", "Map"},
         {"src", "data:image/png;base64," + base64_encode(png_body("map"))}},
        {{"kind", "image"}, {"text", ""}, {"src", nullptr}},
        {{"kind", "item"}, {"text", "one"}, {"src", nullptr}}}},
  };
  EXPECT_EQ(answer.value, expected);
  EXPECT_EQ(read_cached_json(article_cache_name(url)), expected);
  EXPECT_EQ(request_paths(), (std::vector<std::string>{"/news/a.json", "/p/map.png", "/p/missing.png"}));
  EXPECT_TRUE(logged_nothing());
}

// A JSON array instead of an object resolves with an empty title, an empty date and no blocks, not
// with an error.
TEST_F(Articles, ADocumentThatIsNoObjectIsAnEmptyArticle) {
  serve_article("/news/a.json", nlohmann::json::array({{{"title", "T"}, {"body", "# H"}}}));
  const auto answer = launcher.call("article", {{"url", kDownload + "/news/a.json"}});
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nlohmann::json({{"title", ""}, {"date", ""}, {"blocks", nlohmann::json::array()}}));
}

TEST_F(Articles, FailsWithTheTextOfTheFirstFaultAndStoresNothing) {
  server.serve("/news/broken.json", HttpReply::text(200, "{\"title\": "));
  server.serve("/news/bom.json", HttpReply::text(200, "\xEF\xBB\xBF{}"));
  serve_article("/news/title.json", {{"title", "a <b>"}, {"body", "fine"}});
  serve_article("/news/line.json", {{"title", "t"}, {"body", "*x\nuse `this`"}});
  serve_article("/news/stars.json", {{"title", "t"}, {"body", "a\n\n*x"}});
  struct Case {
    std::string url;
    std::string text;  // the whole text, or its beginning when `prefix`
    bool prefix;
    bool fetched;
  };
  // A URL off the download host, or one with a port, fails with "url" before any request.
  // Documents that are fetched but bad fail with the HTTP, JSON-parse, title or markup text. A
  // leading byte order mark is refused by the JSON parser.
  const Case cases[] = {
      {"https://example.test/news/line.json", "url", false, false},
      {kDownload + ":8443/news/line.json", "url", false, false},
      {kDownload + "/news/gone.json", "http 404 ", false, true},
      {kDownload + "/news/broken.json", "syntax error while parsing value", true, true},
      {kDownload + "/news/bom.json", "byte order mark at line 1 column 1", false, true},
      {kDownload + "/news/title.json", "title", false, true},
      {kDownload + "/news/line.json", "line 2: no backticks", false, true},
      {kDownload + "/news/stars.json", "unclosed * in: *x", false, true},
  };
  for (const auto& c : cases) {
    const auto before = server.requests().size();
    const auto answer = launcher.call("article", {{"url", c.url}});
    EXPECT_FALSE(answer.resolved) << c.url;
    const auto text = answer.value.get<std::string>();
    // For the parse error only the beginning of the text is fixed.
    EXPECT_EQ(c.prefix ? text.substr(0, c.text.size()) : text, c.text) << c.url << ": " << text;
    EXPECT_EQ(server.requests().size() - before, c.fetched ? 1U : 0U) << c.url;
    // A failed call leaves no file under the cache name for that URL.
    EXPECT_FALSE(std::filesystem::exists(*news_cache_path(article_cache_name(c.url)))) << c.url;
  }
  EXPECT_TRUE(logged_nothing());
}

// Once a good copy is stored, both an article that fails the markup check and a 503 answer the
// stored copy, and the stored file stays unchanged.
TEST_F(Articles, FallsBackToTheStoredCopy) {
  const std::string url = kDownload + "/news/a.json";
  serve_article("/news/a.json", {{"title", "Good"}, {"body", "text"}});
  const auto good = launcher.call("article", {{"url", url}});
  ASSERT_TRUE(good.resolved);

  serve_article("/news/a.json", {{"title", "Bad"}, {"body", "#bad"}});
  auto answer = launcher.call("article", {{"url", url}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, good.value);

  server.serve("/news/a.json", HttpReply::text(503, ""));
  answer = launcher.call("article", {{"url", url}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, good.value);
  EXPECT_EQ(read_cached_json(article_cache_name(url)), good.value);

  // Whatever the stored file holds is answered, also for a URL that is never fetched.
  const std::string off_host = "https://example.test/news/a.json";
  // Whatever is cached is answered as it stands, even a bare number and even for an off-host URL
  // that would be refused before any fetch.
  write_cached_json(article_cache_name(off_host), 5);
  const auto before = server.requests().size();
  answer = launcher.call("article", {{"url", off_host}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, 5);
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_TRUE(logged_nothing());
}

// The type comes from the leading bytes, not from the file extension. JPEG, PNG and WebP become
// data URLs. A WebP body cut to 12 of its 13 bytes, a GIF, a missing file and a 500 reply give no
// data URL.
TEST_F(Articles, PicturesBecomeDataUrlsByTheirSignature) {
  using namespace std::string_literals;
  const std::string jpeg = "\xFF\xD8\xFF\xE0 jfif"s;
  const std::string png = png_body("whole body");
  const std::string webp13 = "RIFF\x05\0\0\0WEBPV"s;
  struct Case {
    std::string path;
    std::optional<HttpReply> reply;
    std::optional<std::string> data_url;
  };
  const Case cases[] = {
      {"/p/a.jpg", HttpReply::text(200, jpeg), "data:image/jpeg;base64," + base64_encode(jpeg)},
      {"/p/a.png", HttpReply::text(200, png), "data:image/png;base64," + base64_encode(png)},
      {"/p/a.webp", HttpReply::text(200, webp13), "data:image/webp;base64," + base64_encode(webp13)},
      {"/p/short.webp", HttpReply::text(200, webp13.substr(0, 12)), std::nullopt},
      {"/p/a.gif", HttpReply::text(200, "GIF89a\x01\0\x01\0\x80\0\0"s), std::nullopt},
      {"/p/missing.png", std::nullopt, std::nullopt},
      {"/p/error.png", HttpReply::text(500, png), std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.reply) server.serve(c.path, *c.reply);
  }
  for (const auto& c : cases) {
    EXPECT_EQ(image_data_url(launcher.service, kDownload + c.path), c.data_url) << c.path;
  }
  const auto before = server.requests().size();
  // Off-host and plain-http picture URLs give no data URL, and no request is made for them.
  EXPECT_EQ(image_data_url(launcher.service, "https://example.test/p/a.png"), std::nullopt);
  EXPECT_EQ(image_data_url(launcher.service, "http://dl.emberwake.test/p/a.png"), std::nullopt);
  EXPECT_EQ(server.requests().size(), before);
}

TEST(ArticlesOffline, AnUnreachableHostFailsWithTheOfflineText) {
  const test::RefusingPort refusing;
  test::LauncherFixture launcher{Config{},
                                 test::test_service_config(refusing.port(), test::test_ca().cert_pem())};
  const auto answer = launcher.call("article", {{"url", kDownload + "/news/a.json"}});
  EXPECT_FALSE(answer.resolved);
  // rfind with position 0 only matches at the start, so this checks that the text begins with
  // "offline: ".
  EXPECT_EQ(answer.value.get<std::string>().rfind("offline: ", 0), 0U) << answer.value;
}

}  // namespace
}  // namespace ew

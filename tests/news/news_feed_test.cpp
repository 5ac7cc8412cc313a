/*
 * Tests for the launcher's "news" and "news_cached" calls against a local HTTPS server. A "news"
 * call fetches the index of the current channel, keeps the valid entries, fetches their pictures
 * at once and inlines them as data URLs, stores the list as index.json, and then fetches the
 * listed articles one at a time into the article cache. When the index fails or the host is
 * unreachable, the stored list is answered if it is an array; otherwise the call is rejected with
 * an error text. "news_cached" only reads the stored list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base64.h"
#include "news/news_cache.h"
#include "news/picture.h"
#include "news_test_support.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::HttpReply;
using test::kDownload;
using test::png_body;
using test::wait_for_cached;

// The date's day digit is the id length, so "a" gets "2024-05-01". Without a hero, the element
// carries an empty "hero" string rather than no key.
nlohmann::json element(const std::string& id, bool with_hero = true) {
  return {{"id", id},
          {"title", "Title " + id},
          {"date", "2024-05-0" + std::to_string(id.size())},
          {"summary", "About " + id},
          {"url", kDownload + "/news/" + id + ".json"},
          {"hero", with_hero ? kDownload + "/p/" + id + ".png" : ""},
          {"build", 7}};
}

// The hero value expected for a picture served by serve_picture(id).
std::string picture_url(const std::string& id) {
  return "data:image/png;base64," + base64_encode(png_body(id));
}

// Counts requests in flight on a handler and can hold each until a number of them overlap.
class Overlap {
 public:
  explicit Overlap(std::size_t wanted) : wanted_(wanted) {}

  // Each caller records itself and then waits until `wanted_` requests have been in flight
  // together at some moment. The 10-second bound lets a test whose requests never overlap finish,
  // with most() showing the real peak.
  void enter() {
    std::unique_lock lock(mutex_);
    ++in_flight_;
    most_ = std::max(most_, in_flight_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return most_ >= wanted_; });
    --in_flight_;
  }
  std::size_t most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t wanted_;
  std::size_t in_flight_ = 0;
  std::size_t most_ = 0;
};

class NewsFeed : public ::testing::Test {
 protected:
  void serve_index(const std::vector<nlohmann::json>& articles,
                   const std::string& path = "/news/index.json") {
    // The articles are wrapped as the index expects, with "version" beside them.
    server.serve(path, HttpReply::json({{"articles", articles}, {"version", 2}}));
  }
  void serve_picture(const std::string& id) {
    server.serve("/p/" + id + ".png", HttpReply::text(200, png_body(id)));
  }
  std::size_t requests_for(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
    return count;
  }
  bool logged_nothing() const { return !std::filesystem::exists(launcher.home() / "launcher.log"); }

  // The server is declared first so it exists when the launcher is built from
  // server.service_config().
  test::HttpsServer server;
  test::LauncherFixture launcher{Config{}, server.service_config()};
};

TEST_F(NewsFeed, AnswersTheFirstFourValidItemsWithTheirPicturesAndCachesThem) {
  // "BAD" is dropped because an upper-case id is invalid. Of the rest, only a through d fit in the
  // first four, so e is never asked for. c has no picture route, and d answers with other bytes
  // than png_body. Both end with a null hero, yet the call still resolves.
  serve_index({element("BAD"), element("a"), element("b", false), element("c"), element("d"), element("e")});
  serve_picture("a");
  server.serve("/p/d.png", HttpReply::text(200, "GIF89a"));  // c.png is missing

  const auto answer = launcher.call("news");
  ASSERT_TRUE(answer.resolved) << answer.value;
  // JSON objects compare by key, so the order here need not match the answer's.
  const auto item = [](const std::string& id, nlohmann::json hero, bool with_hero = true) {
    const auto e = element(id, with_hero);
    return nlohmann::json{{"id", id},
                          {"build", 7},
                          {"title", e["title"]},
                          {"date", e["date"]},
                          {"summary", e["summary"]},
                          {"url", e["url"]},
                          {"hero", std::move(hero)},
                          {"heroUrl", e["hero"]}};
  };
  const nlohmann::json expected = {item("a", picture_url("a")), item("b", nullptr, false), item("c", nullptr),
                                   item("d", nullptr)};
  EXPECT_EQ(answer.value, expected);
  // The cache holds exactly the answered list, including heroUrl for items whose picture failed.
  EXPECT_EQ(read_cached_json("index.json"), expected);
  EXPECT_EQ(requests_for("/p/e.png"), 0U);
  EXPECT_EQ(requests_for("/p/BAD.png"), 0U);
  EXPECT_TRUE(logged_nothing());
}

TEST_F(NewsFeed, TakesTheIndexOfTheDeploymentFromTheEnvironment) {
  serve_index({element("root")});
  serve_index({element("beta")}, "/beta/news/index.json");
  // Only "beta" picks the /beta index. "playtest" and the differently cased "Beta" both fall back
  // to the root index.
  const std::pair<const char*, const char*> cases[] = {
      {"beta", "beta"}, {"playtest", "root"}, {"Beta", "root"}};
  for (const auto& [channel, id] : cases) {
    launcher.env.set("EW_CHANNEL", channel);
    const auto answer = launcher.call("news");
    ASSERT_TRUE(answer.resolved) << channel;
    ASSERT_EQ(answer.value.size(), 1U) << channel;
    EXPECT_EQ(answer.value[0]["id"], id) << channel;
  }
}

TEST_F(NewsFeed, ReusesACachedPictureOnlyForTheSameItemAndAddress) {
  serve_index({element("a"), element("b"), element("c"), element("d")});
  for (const char* id : {"a", "b", "c", "d"}) serve_picture(id);
  const auto cached = [](const std::string& id, const std::string& hero_url, nlohmann::json hero) {
    return nlohmann::json{{"id", id}, {"heroUrl", hero_url}, {"hero", std::move(hero)}};
  };
  // Non-objects and entries with a null id are passed over. a: the first entry with the same id
  // and address is reused, so the second is ignored. b: the stored address differs, so the picture
  // is downloaded again. c: a null hero is skipped in favour of a later entry that has one. d:
  // only a null hero is stored, so it is downloaded.
  write_cached_json("index.json", nlohmann::json::array({
                                      42,
                                      {{"id", nullptr}, {"heroUrl", kDownload + "/p/a.png"}, {"hero", "x"}},
                                      cached("a", kDownload + "/p/a.png", "data:kept-a"),
                                      cached("a", kDownload + "/p/a.png", "data:second-a"),
                                      cached("b", kDownload + "/p/old-b.png", "data:old-b"),
                                      cached("c", kDownload + "/p/c.png", nullptr),
                                      cached("c", kDownload + "/p/c.png", "data:kept-c"),
                                      cached("d", kDownload + "/p/d.png", nullptr),
                                  }));

  const auto answer = launcher.call("news");
  ASSERT_TRUE(answer.resolved) << answer.value;
  ASSERT_EQ(answer.value.size(), 4U);
  const std::tuple<const char*, std::string, std::size_t> cases[] = {{"a", "data:kept-a", 0},
                                                                     {"b", picture_url("b"), 1},
                                                                     {"c", "data:kept-c", 0},
                                                                     {"d", picture_url("d"), 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& [id, hero, downloads] = cases[i];
    EXPECT_EQ(answer.value[i]["hero"], hero) << id;
    EXPECT_EQ(requests_for("/p/" + std::string(id) + ".png"), downloads) << id;
  }

  // The next call finds every picture in what the last one stored: nothing more is downloaded.
  const auto again = launcher.call("news");
  ASSERT_TRUE(again.resolved);
  EXPECT_EQ(again.value, answer.value);
  for (const auto& [id, hero, downloads] : cases)
    EXPECT_EQ(requests_for("/p/" + std::string(id) + ".png"), downloads) << id;
}

TEST_F(NewsFeed, FetchesThePicturesOfOneCallAtTheSameTime) {
  serve_index({element("a"), element("b"), element("c"), element("d")});
  // With wanted = 4, each picture handler blocks until all four requests are open together. A
  // sequential fetch would never reach a peak of 4.
  Overlap overlap(4);
  for (const char* id : {"a", "b", "c", "d"}) {
    server.route("GET", "/p/" + std::string(id) + ".png",
                 [&overlap, id = std::string(id)](const test::HttpRequest&) {
                   overlap.enter();
                   // c fails with 500 while the other three succeed. Its hero becomes null, and
                   // the list order stays as in the index.
                   return id == "c" ? HttpReply::text(500, "") : HttpReply::text(200, png_body(id));
                 });
  }

  const auto answer = launcher.call("news");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(overlap.most(), 4U);
  std::vector<nlohmann::json> heroes;
  for (const auto& item : answer.value) heroes.push_back(item["hero"]);
  EXPECT_EQ(heroes,
            (std::vector<nlohmann::json>{picture_url("a"), picture_url("b"), nullptr, picture_url("d")}));
}

TEST_F(NewsFeed, PrefetchesTheArticlesOfTheListOneAfterAnother) {
  // No item has a hero, so the only requests after the index are article fetches.
  serve_index({element("a", false), element("b", false), element("c", false)});
  std::mutex mutex;
  std::vector<std::string> order;
  std::size_t in_flight = 0;
  std::size_t most_in_flight = 0;
  for (const char* id : {"a", "b", "c"}) {
    server.route("GET", "/news/" + std::string(id) + ".json",
                 [&, id = std::string(id)](const test::HttpRequest&) {
                   {
                     std::lock_guard lock(mutex);
                     order.push_back(id);
                     most_in_flight = std::max(most_in_flight, ++in_flight);
                   }
                   // Keeping each request open for 50 ms lets a parallel fetch raise
                   // most_in_flight above 1.
                   std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for an overlap to show
                   std::lock_guard lock(mutex);
                   --in_flight;
                   if (id == "b") return HttpReply::text(404, "");
                   return HttpReply::json({{"title", "Article " + id}, {"body", "text of " + id}});
                 });
  }
  // b already has a cached copy. It is still requested, as the order check shows, and its 404
  // leaves the copy as it was.
  write_cached_json(article_cache_name(kDownload + "/news/b.json"), "kept");

  ASSERT_TRUE(launcher.call("news").resolved);
  // The test waits for c's file to appear rather than reading it at once.
  const auto last = wait_for_cached(article_cache_name(kDownload + "/news/c.json"));
  ASSERT_TRUE(last.has_value());
  // The stored article is converted: the missing date becomes "", and the body becomes one "para"
  // block with a null "src".
  EXPECT_EQ(*last,
            nlohmann::json({{"title", "Article c"},
                            {"date", ""},
                            {"blocks", {{{"kind", "para"}, {"text", "text of c"}, {"src", nullptr}}}}}));
  EXPECT_EQ(read_cached_json(article_cache_name(kDownload + "/news/a.json")).value_or(nullptr)["title"],
            "Article a");
  EXPECT_EQ(read_cached_json(article_cache_name(kDownload + "/news/b.json")), "kept");
  std::lock_guard lock(mutex);
  // Requests go in list order and never overlap.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(most_in_flight, 1U);
  EXPECT_TRUE(logged_nothing());
}

TEST_F(NewsFeed, AnIndexWithoutValidItemsAnswersAnEmptyList) {
  // An old list is seeded to show that an index without valid items replaces it with [] rather
  // than falling back to it.
  write_cached_json("index.json", nlohmann::json::array({element("old")}));
  for (const char* index :
       {R"({"articles": {"a": 1}})", R"([{"articles": []}])", R"({"articles": [{"id": "x"}]})"}) {
    server.serve("/news/index.json", HttpReply::text(200, index));
    const auto answer = launcher.call("news");
    EXPECT_TRUE(answer.resolved) << index;
    EXPECT_EQ(answer.value, nlohmann::json::array()) << index;
    EXPECT_EQ(test::read_file(*news_cache_path("index.json")), "[]") << index;
  }
}

TEST_F(NewsFeed, FallsBackToTheCachedListWhenTheIndexFails) {
  // The stored list is not checked: a spaced id and a numeric hero are answered unchanged.
  const nlohmann::json stored = nlohmann::json::array({{{"id", "Not Checked"}, {"hero", 1}}});
  struct Case {
    const char* what;
    HttpReply reply;
    std::string text;  // the failure without a cached list: whole, or its beginning for parse errors
  };
  const Case cases[] = {
      {"not found", HttpReply::text(404, ""), "http 404 "},
      {"server error", HttpReply::text(503, "busy"), "http 503 "},
      {"not JSON", HttpReply::text(200, "{\"articles\": ["), "syntax error while parsing value"},
      {"too big", HttpReply::text(200, std::string(262145, ' ')), "too big"},
  };
  for (const auto& c : cases) {
    server.serve("/news/index.json", c.reply);
    // Without a stored list, each failure rejects the call with its text and creates no
    // index.json.
    std::filesystem::remove(*news_cache_path("index.json"));
    auto answer = launcher.call("news");
    EXPECT_FALSE(answer.resolved) << c.what;
    // Only the start is compared, so parser wording after that prefix can vary.
    EXPECT_EQ(answer.value.get<std::string>().substr(0, c.text.size()), c.text)
        << c.what << ": " << answer.value;
    EXPECT_FALSE(std::filesystem::exists(*news_cache_path("index.json"))) << c.what;

    // With a stored list, the same failure resolves to that list unchanged.
    write_cached_json("index.json", stored);
    answer = launcher.call("news");
    EXPECT_TRUE(answer.resolved) << c.what;
    EXPECT_EQ(answer.value, stored) << c.what;
  }
  EXPECT_TRUE(logged_nothing());
}

TEST(NewsFeedOffline, AnUnreachableHostAnswersOnlyACachedArray) {
  // Connections to this port are refused, so every "news" call here runs offline.
  const test::RefusingPort refusing;
  test::LauncherFixture launcher{Config{},
                                 test::test_service_config(refusing.port(), test::test_ca().cert_pem())};
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::optional<nlohmann::json> answer;  // nothing: fails with the offline text
  };
  // Only a stored array is answered, whatever its elements. An object, malformed text or no file
  // rejects the call with an "offline: " text.
  const Case cases[] = {
      {"empty array", "[]", nlohmann::json::array()},
      {"array of anything", R"([1,{"id":"-"}])", nlohmann::json::parse(R"([1,{"id":"-"}])")},
      {"object", R"({"articles":[]})", std::nullopt},
      {"malformed", "[", std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(*news_cache_path("index.json"));
    if (c.file) test::write_file(*news_cache_path("index.json"), *c.file);
    const auto answer = launcher.call("news");
    EXPECT_EQ(answer.resolved, c.answer.has_value()) << c.what;
    if (c.answer) {
      EXPECT_EQ(answer.value, *c.answer) << c.what;
    } else {
      // rfind(…, 0) == 0 checks that the text starts with "offline: ".
      EXPECT_EQ(answer.value.get<std::string>().rfind("offline: ", 0), 0U) << c.what << ": " << answer.value;
    }
    if (c.file) {
      // The offline path never rewrites the stored file.
      EXPECT_EQ(test::read_file(*news_cache_path("index.json")), *c.file) << c.what;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.log"));
}

TEST(NewsCached, AnswersTheStoredArrayOrNothing) {
  test::LauncherFixture launcher;
  struct Case {
    std::optional<std::string> file;
    nlohmann::json answer;
  };
  // The call always resolves. A stored array is returned as is, and anything else, including no
  // file or a JSON string, gives an empty array.
  const Case cases[] = {
      {std::nullopt, nlohmann::json::array()},
      {R"({"articles":[]})", nlohmann::json::array()},
      {"[1,", nlohmann::json::array()},
      {"\"text\"", nlohmann::json::array()},
      {R"([{"id":"A B"},2])", nlohmann::json::parse(R"([{"id":"A B"},2])")},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(*news_cache_path("index.json"));
    if (c.file) test::write_file(*news_cache_path("index.json"), *c.file);
    const auto answer = launcher.call("news_cached");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, c.answer) << c.file.value_or("(none)");
  }
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.log"));
}

}  // namespace
}  // namespace ew

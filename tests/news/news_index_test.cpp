/*
 * Tests for select_news_entries, which turns a fetched index into at most four validated NewsEntry
 * values, and for news_item_json, which renders one entry with an optional picture. Each element
 * is checked on its own against kService, whose host is the one used in the valid addresses. Only
 * the first twelve elements of an "articles" array are looked at. Invalid fields drop the whole
 * element, except "build", which falls back to 0.
 */
#include "news/news_index.h"

#include <gtest/gtest.h>

#include "news_test_support.h"

namespace ew {
namespace {

// The valid addresses below use dl.emberwake.test, so each rule about the host is measured against
// this configuration.
const ServiceConfig kService = test::service_with_download_host_only();

nlohmann::json element(const std::string& id) {
  return {{"id", id},
          {"title", "Title " + id},
          {"date", "2024-05-01"},
          {"summary", "Summary"},
          {"url", "https://dl.emberwake.test/news/" + id + ".json"},
          {"hero", "https://dl.emberwake.test/news/" + id + ".png"},
          {"build", 3}};
}

// Takes the element by value, so each case changes its own copy.
nlohmann::json with(nlohmann::json base, const std::string& key, nlohmann::json value) {
  base[key] = std::move(value);
  return base;
}

nlohmann::json index_of(std::vector<nlohmann::json> elements) {
  // The extra "other" key shows that unknown top-level keys are ignored.
  return {{"articles", std::move(elements)}, {"other", 1}};
}

std::vector<std::string> kept_ids(const nlohmann::json& index) {
  std::vector<std::string> ids;
  for (const auto& entry : select_news_entries(kService, index)) ids.push_back(entry.id);
  return ids;
}

TEST(NewsIndex, ChecksEachElement) {
  struct Case {
    const char* what;
    nlohmann::json element;
    bool kept;
  };
  // An id must be 1 to 64 characters of lower-case letters, digits and '-', not starting with '-'.
  // The url must be on the download host. The title must be non-empty, though blanks pass, and it
  // may not contain '<'. The summary may be empty but may not contain '>'. The date is not checked
  // for '<'. A hero may be empty or null, and otherwise must be https on the download host with no
  // port.
  const Case cases[] = {
      {"complete element", element("a"), true},
      {"id of 64 characters", element(std::string(64, 'a')), true},
      {"id of 65 characters", element(std::string(65, 'a')), false},
      {"empty id", element(""), false},
      {"id beginning with '-'", element("-a"), false},
      {"id with a digit first and '-' later", element("9-news-1"), true},
      {"id with an upper-case letter", element("News"), false},
      {"id with an underscore", element("a_b"), false},
      {"id with a non-ASCII letter", element("caf\xC3\xA9"), false},
      {"id as a number", with(element("a"), "id", 5), false},
      {"url on another host", with(element("a"), "url", "https://example.test/a.json"), false},
      {"url missing",
       [] {
         auto e = element("a");
         e.erase("url");
         return e;
       }(),
       false},
      {"title of blanks", with(element("a"), "title", "   "), true},
      {"empty title", with(element("a"), "title", ""), false},
      {"'<' in the title", with(element("a"), "title", "a<b"), false},
      {"'>' in the summary", with(element("a"), "summary", "a>b"), false},
      {"empty summary", with(element("a"), "summary", ""), true},
      {"'<' in the date", with(element("a"), "date", "<today>"), true},
      {"no hero", with(element("a"), "hero", ""), true},
      {"hero on another host", with(element("a"), "hero", "https://cdn.example.test/a.png"), false},
      {"hero with a port", with(element("a"), "hero", "https://dl.emberwake.test:8443/a.png"), false},
      {"hero not https", with(element("a"), "hero", "http://dl.emberwake.test/a.png"), false},
      {"hero as null", with(element("a"), "hero", nullptr), true},
      {"element not an object", nlohmann::json::array({"a"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_news_entries(kService, index_of({c.element})).size(), c.kept ? 1U : 0U) << c.what;
  }
}

TEST(NewsIndex, ReadsBuildAsASigned64BitInteger) {
  struct Case {
    const char* json;
    std::int64_t build;
  };
  // Only a JSON integer within int64 is kept. An integral float, an exponent form, a string, a
  // bool or null gives 0. So does one past INT64_MAX, one below INT64_MIN, or 2^64. The element
  // itself is kept in every case.
  const Case cases[] = {
      {"12", 12},
      {"-3", -3},
      {"0", 0},
      {"12.0", 0},
      {"1e2", 0},
      {"\"12\"", 0},
      {"true", 0},
      {"null", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"18446744073709551616", 0},
  };
  for (const auto& c : cases) {
    const auto entries =
        select_news_entries(kService, index_of({with(element("a"), "build", nlohmann::json::parse(c.json))}));
    ASSERT_EQ(entries.size(), 1U) << c.json;
    EXPECT_EQ(entries[0].build, c.build) << c.json;
  }
  auto missing = element("a");
  missing.erase("build");
  // A missing build also gives 0.
  EXPECT_EQ(select_news_entries(kService, index_of({missing}))[0].build, 0);
}

TEST(NewsIndex, KeepsTheFirstFourValidOfTheFirstTwelve) {
  std::vector<nlohmann::json> twenty;
  twenty.reserve(20);
  for (int i = 0; i < 20; ++i) twenty.push_back(element("n" + std::to_string(i)));
  // Of twenty valid elements, only the first four are kept, in order.
  EXPECT_EQ(kept_ids(index_of(twenty)), (std::vector<std::string>{"n0", "n1", "n2", "n3"}));

  std::vector<nlohmann::json> late(11, element("BAD"));
  late.push_back(element("twelfth"));
  late.push_back(element("thirteenth"));
  // Eleven invalid elements followed by a valid twelfth keep it. The valid thirteenth lies outside
  // the twelve looked at, even though fewer than four were found.
  EXPECT_EQ(kept_ids(index_of(late)), std::vector<std::string>{"twelfth"});

  std::vector<nlohmann::json> too_late(12, element(""));
  too_late.push_back(element("thirteenth"));
  // Twelve invalid elements leave the thirteenth unseen, so nothing is kept.
  EXPECT_TRUE(kept_ids(index_of(too_late)).empty());

  // A rejected element in the middle leaves the valid ones around it in order.
  EXPECT_EQ(kept_ids(index_of({element("x"), element("-"), element("y")})),
            (std::vector<std::string>{"x", "y"}));
}

TEST(NewsIndex, FindsNoElementsOutsideAnArticlesArray) {
  for (const char* index : {R"({"articles": {"0": {}}})", R"({"news": []})", "[]", "\"articles\"", "null"}) {
    auto document = nlohmann::json::parse(index);
    // A top-level array gets a valid element, showing that elements count only inside an
    // "articles" array.
    if (document.is_array()) document.push_back(element("a"));
    EXPECT_TRUE(select_news_entries(kService, document).empty()) << index;
  }
}

TEST(NewsIndex, ItemCarriesTheEntryAndItsPicture) {
  const NewsEntry entry{"a", -3, "T", "D", "S", "https://dl.emberwake.test/a.json", ""};
  // An empty hero address with no picture gives a null "hero" and keeps "heroUrl" as "". A
  // negative build passes through unchanged.
  EXPECT_EQ(news_item_json(entry, std::nullopt), nlohmann::json({{"id", "a"},
                                                                 {"build", -3},
                                                                 {"title", "T"},
                                                                 {"date", "D"},
                                                                 {"summary", "S"},
                                                                 {"url", "https://dl.emberwake.test/a.json"},
                                                                 {"hero", nullptr},
                                                                 {"heroUrl", ""}}));
  EXPECT_EQ(news_item_json(entry, "data:image/png;base64,AA==")["hero"], "data:image/png;base64,AA==");
}

}  // namespace
}  // namespace ew

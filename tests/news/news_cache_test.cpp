/*
 * Tests for the on-disk news cache, run in a fresh launcher home. Writes create any missing
 * folders, store compact JSON with keys in byte order, and replace the whole file. Concurrent
 * writers never expose a partial document and leave no temporary files behind. Reads accept
 * exactly one JSON document of valid text and treat anything else as absent. article_cache_name
 * turns an article address into a bounded file name.
 */
#include "news/news_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "news/news_index.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::read_file;
using test::write_file;

// The fixture does not create the home, so tests can check that the first write makes it.
class NewsCache : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  std::filesystem::path folder() const { return launcher.home() / "news-cache"; }
};

TEST_F(NewsCache, FilesLieInTheCacheFolderOfTheHome) {
  // news_cache_path yields an optional (it is dereferenced elsewhere), so this checks both that a
  // path is given and that it lies in the folder.
  EXPECT_EQ(news_cache_path("index.json"), folder() / "index.json");
}

TEST_F(NewsCache, FirstWriteCreatesTheHomeAndTheFolder) {
  ASSERT_FALSE(std::filesystem::exists(launcher.home()));
  // A read before anything exists answers nullopt rather than failing.
  EXPECT_EQ(read_cached_json("index.json"), std::nullopt);
  write_cached_json("index.json", nlohmann::json::array({1, "two"}));
  // No spaces and no trailing newline in the stored text.
  EXPECT_EQ(read_file(folder() / "index.json"), R"([1,"two"])");
  EXPECT_EQ(read_cached_json("index.json"), nlohmann::json::array({1, "two"}));
}

TEST_F(NewsCache, WritesCompactlyWithKeysInByteOrder) {
  const NewsEntry entry{"a1", 7, "Title", "2024-05-01", "Sum", "https://h/a.json", "https://h/p.png"};
  // An absent picture is stored as a null "hero", and "heroUrl" still keeps the index address.
  write_cached_json("index.json", nlohmann::json::array({news_item_json(entry, std::nullopt)}));
  EXPECT_EQ(read_file(folder() / "index.json"),
            R"([{"build":7,"date":"2024-05-01","hero":null,"heroUrl":"https://h/p.png","id":"a1",)"
            R"("summary":"Sum","title":"Title","url":"https://h/a.json"}])");

  // Byte order puts 'B' (0x42) before '_' (0x5F) before 'a' and 'b', and the multibyte key after
  // the ASCII "z", also inside nested objects.
  write_cached_json("x.json", {{"b", 1}, {"B", 2}, {"a", {{"\xC3\xA9", 1}, {"z", 2}}}, {"_", 3}});
  EXPECT_EQ(read_file(folder() / "x.json"), "{\"B\":2,\"_\":3,\"a\":{\"z\":2,\"\xC3\xA9\":1},\"b\":1}");
}

TEST_F(NewsCache, ReplacesTheWholeContent) {
  // The first file holds 1002 bytes, so a write that did not truncate would leave its tail after
  // the shorter "[]".
  write_cached_json("a.json", std::string(1000, 'x'));
  write_cached_json("a.json", nlohmann::json::array());
  EXPECT_EQ(read_file(folder() / "a.json"), "[]");
}

TEST_F(NewsCache, ConcurrentWritersLeaveOneWholeDocument) {
  const nlohmann::json big = nlohmann::json::array({std::string(200000, 'b')});
  const nlohmann::json small = nlohmann::json::array({"s"});
  // Seeding first means a read that finds no file returns nullopt, which counts as a failure
  // below.
  write_cached_json("a.json", small);
  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  for (const auto* document : {&big, &small}) {
    writers.emplace_back([document] {
      for (int i = 0; i < 100; ++i) write_cached_json("a.json", *document);
    });
  }
  // Clearing the flag only after both writers finish keeps the main thread reading for the whole
  // time the writes race.
  std::thread stop([&] {
    for (auto& writer : writers) writer.join();
    writing = false;
  });
  std::size_t reads = 0;
  // The reads == 0 term forces at least one read even if the writers finish before the loop
  // starts.
  while (writing || reads == 0) {
    const auto read = read_cached_json("a.json");
    ++reads;
    if (read != big && read != small) {
      ADD_FAILURE() << "read " << reads << " found no whole document";
      break;
    }
  }
  stop.join();
  // Exactly one entry in the folder: no temporary survives 200 writes.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1);
}

// Two writes of one file at once sharing a temporary would break each other (the second could not
// create it, or would remove the first one's), so every write must get a name of its own, also
// from several tasks at the same moment.
TEST_F(NewsCache, EveryWriteOfTheProcessGetsATemporaryOfItsOwn) {
  constexpr std::size_t kTasks = 4;
  constexpr std::size_t kWrites = 250;
  const auto file = folder() / "index.json";
  std::vector<std::vector<std::filesystem::path>> names(kTasks);
  std::vector<std::thread> tasks;
  tasks.reserve(kTasks);
  for (auto& taken : names) {
    tasks.emplace_back([&taken, &file] {
      for (std::size_t i = 0; i < kWrites; ++i) taken.push_back(cache_temporary_for(file));
    });
  }
  for (auto& task : tasks) task.join();
  std::set<std::filesystem::path> distinct;
  for (const auto& taken : names) {
    for (const auto& name : taken) {
      EXPECT_EQ(name.parent_path(), folder());
      // Each temporary is a dot-prefixed sibling named after the target file and this process id,
      // followed by a part after '-' that must differ per write.
      EXPECT_TRUE(name.filename().string().starts_with(".index.json." + std::to_string(::getpid()) + "-"))
          << name;
      distinct.insert(name);
    }
  }
  // 4 tasks of 250 writes each give 1000 names, and all of them must be distinct.
  EXPECT_EQ(distinct.size(), kTasks * kWrites);
}

TEST_F(NewsCache, ReadsAnyOneDocumentAndTreatsEverythingElseAsAbsent) {
  struct Case {
    std::string content;
    std::optional<nlohmann::json> expected;
  };
  // Surrounding whitespace is allowed, and any JSON value counts, including a bare number. Empty
  // text, a second document, trailing text, bytes before the array, an unfinished array, and
  // strings with invalid or cut-off UTF-8 all read as absent.
  const Case cases[] = {
      {" \n[1]\r\n\t", nlohmann::json::array({1})},
      {R"({"a":null})", nlohmann::json{{"a", nullptr}}},
      {"7", nlohmann::json(7)},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"[] []", std::nullopt},
      {"[1] x", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"[1,", std::nullopt},
      {"[\"\xFF\"]", std::nullopt},
      {"[\"\xC3\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(folder() / "c.json", c.content);
    EXPECT_EQ(read_cached_json("c.json"), c.expected) << c.content;
  }
}

TEST_F(NewsCache, AFileInPlaceOfTheFolderFailsSilently) {
  // A regular file occupies the cache folder's path, so the folder can't be created.
  write_file(folder(), "not a folder");
  write_cached_json("index.json", nlohmann::json::array());
  EXPECT_EQ(read_cached_json("index.json"), std::nullopt);
  EXPECT_EQ(read_file(folder()), "not a folder");
  // The failure is silent: no launcher.log appears and the blocking file is left untouched.
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.log"));
}

TEST(ArticleCacheName, KeepsLettersAndDigitsAndTheLast120Characters) {
  const std::string long_tail(192, 'b');
  struct Case {
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://dl.emberwake.test/news/a-1.json", "article-https---dl-emberwake-test-news-a-1-json.json"},
      {"https://x/" + std::string(40, 'a'), "article-https---x-" + std::string(40, 'a') + ".json"},
      {"https://" + long_tail, "article-" + long_tail.substr(72) + ".json"},
      {"h/\xC3\xA9/\xF0\x9F\x98\x80/Z", "article-h-----Z.json"},
      {"AZaz09_~%", "article-AZaz09---.json"},
      {"", "article-.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(article_cache_name(c.url), c.expected) << c.url;

  // The last 120 characters, where a non-ASCII character near the cut counts as one.
  const std::string mixed = std::string(130, 'q') + "\xE2\x82\xAC" + std::string(119, 'r');
  // 130 'q', one euro sign and 119 'r' make 250 characters. The last 120 are the euro sign, which
  // becomes a single '-', and the 119 'r'.
  EXPECT_EQ(article_cache_name(mixed), "article--" + std::string(119, 'r') + ".json");
  // '/' and '.' both map to '-', so these two different addresses share one cache name.
  EXPECT_EQ(article_cache_name("https://h/a/b.json"), article_cache_name("https://h/a.b/json"));
}

}  // namespace
}  // namespace ew

/*
 * Checks every reader of a local file against every kind of entry that can lie at its name. Each
 * Kind plants a regular file with content, a folder, a pipe, nothing, an unreadable file, a link
 * to a folder, an empty file or a huge sparse file. Each Caller names where its file lies and what
 * a readable copy holds. Its check drives launcher commands and tells from their answers whether
 * the file was read. Every pair runs in a fresh LauncherFixture, and only the regular-file kind
 * counts as read.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/config_file.h"
#include "core/config_parse.h"
#include "core/home.h"
#include "game/file_list.h"
#include "game/game_fixtures.h"
#include "news/news_cache.h"
#include "news/news_test_support.h"
#include "platform/known_folders.h"
#include "support/launcher_fixture.h"
#include "support/stuck_call.h"
#include "support/test_files.h"
#include "support/test_pki.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

// Past every size bound a reader of local files sets; sparse, so it costs no disk.
constexpr std::uintmax_t kHuge = (std::uintmax_t{64} << 20) + 1;

void plant_regular(const fs::path& path, const std::string& content) { test::write_file(path, content); }

void plant_folder(const fs::path& path, const std::string&) { fs::create_directories(path); }

// mkfifo creates no parent folders, so they are made first.
void plant_pipe(const fs::path& path, const std::string&) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// Only the parent folder exists, so absence is the sole difference from the other kinds.
void plant_nothing(const fs::path& path, const std::string&) { fs::create_directories(path.parent_path()); }

// With no permissions the file is unreadable except to root, and the test skips this kind for
// root.
void plant_unreadable(const fs::path& path, const std::string& content) {
  test::write_file(path, content);
  fs::permissions(path, fs::perms::none);
}

// The link points at a sibling folder, elsewhere, so following the name leads to a folder.
void plant_link_to_folder(const fs::path& path, const std::string&) {
  const auto target = path.parent_path() / "elsewhere";
  fs::create_directories(target);
  fs::create_directory_symlink(target, path);
}

// An empty file holds none of the caller's content, so kKinds counts it as a fallback case.
void plant_empty(const fs::path& path, const std::string&) { test::write_file(path, ""); }

// Grown to kHuge by resize_file, so the file reports that size while holding only holes.
void plant_huge(const fs::path& path, const std::string&) {
  test::write_file(path, "");
  fs::resize_file(path, kHuge);
}

struct Kind {
  const char* name;
  void (*plant)(const fs::path& path, const std::string& content);
  bool read;  // a regular file holding the caller's content: the one kind a caller reads
  // Set for kinds that rest on permission checks, which root passes regardless.
  bool needs_permissions = false;
};

const Kind kKinds[] = {
    {"regular file", plant_regular, true},
    {"folder", plant_folder, false},
    {"pipe", plant_pipe, false},
    {"nothing", plant_nothing, false},
    {"unreadable file", plant_unreadable, false, true},
    {"link to a folder", plant_link_to_folder, false},
    {"empty file", plant_empty, false},
    {"huge file", plant_huge, false},
};

// The game folder under the fixture's default Downloads folder, which found reports with place
// downloads.
fs::path game_in_downloads(const test::LauncherFixture& launcher) {
  return launcher.dir.path() / "user" / "Downloads" / "Emberwake";
}

// Article address on the test download host; its cache file name comes from article_cache_name.
const std::string kArticleUrl = test::kDownload + "/news/a.json";

// The shape the news and article checks expect when their cache was not read: an unresolved answer
// whose text begins with offline and a colon.
bool is_offline_text(const Answer& answer) {
  return !answer.resolved && answer.value.is_string() &&
         answer.value.get<std::string>().starts_with("offline: ");
}

// One reader of a local file: where its file lies, what a readable one holds, and how its answer
// shows whether it read the file (`read`) or took its fallback.
struct Caller {
  const char* name;
  // Builds whatever folders the caller's file needs and returns the path to plant at.
  fs::path (*where)(const test::LauncherFixture& launcher);
  std::string content;
  // Runs the caller's commands and checks each answer against read, which is true only for the
  // regular-file kind.
  void (*check)(test::LauncherFixture& launcher, const fs::path& path, bool read);
};

const Caller kCallers[] = {
    {"launcher.json", [](const test::LauncherFixture& launcher) { return launcher.home() / "launcher.json"; },
     R"({"name": "Ash"})",
     [](test::LauncherFixture& launcher, const fs::path& path, bool read) {
       // The name comes from the file only when it was read. close_on_launch stays true either
       // way, since the content does not set it.
       const Config loaded = load_config();
       EXPECT_EQ(loaded.name, read ? "Ash" : "");
       EXPECT_TRUE(loaded.close_on_launch);
       *launcher.app.lock() = loaded;
       // symlink_status counts any planted entry, even a dangling link, as there; only absence
       // gives false.
       const bool there = fs::exists(fs::symlink_status(path));

       // set_close saves the config, so afterwards the file must parse with the new flag and the
       // loaded name.
       const auto answer = launcher.call("set_close", {{"on", false}});
       EXPECT_TRUE(answer.resolved && answer.value.is_null()) << answer.value;
       const auto saved = parse_config(test::read_file(path));
       ASSERT_TRUE(saved);
       EXPECT_FALSE(saved->close_on_launch);
       EXPECT_EQ(saved->name, loaded.name);
       // What was there but gave the defaults is kept aside, not replaced.
       EXPECT_EQ(fs::exists(fs::symlink_status(path.parent_path() / "launcher.json.unreadable")),
                 there && !read);
     }},
    {"build.txt",
     [](const test::LauncherFixture& launcher) {
       test::make_game_folder(game_in_downloads(launcher));
       return game_in_downloads(launcher) / "build.txt";
     },
     " 42\n",
     [](test::LauncherFixture& launcher, const fs::path&, bool read) {
       const std::string game = game_in_downloads(launcher).string();
       // The content carries a leading space and a trailing newline, so reading it as 42 shows
       // both are trimmed; an unread file gives build 0.
       const int build = read ? 42 : 0;
       const auto found = launcher.call("found");
       // found lists the game in the downloads place with the build it read.
       EXPECT_EQ(found.value, nlohmann::json::parse(R"([{"path": ")" + game + R"(", "build": )" +
                                                    std::to_string(build) + R"(, "place": "downloads"}])"));
       // set_folder and adopt both report the same build and the game as present, whatever lay at
       // build.txt.
       for (const char* command : {"set_folder", "adopt"}) {
         const auto answer = launcher.call(command, {{"path", game}});
         EXPECT_TRUE(answer.resolved) << command << ": " << answer.value;
         EXPECT_EQ(answer.value["build"], build) << command;
         EXPECT_EQ(answer.value["present"], true) << command;
       }
       const auto boot = launcher.call("boot");
       EXPECT_EQ(boot.value["install"]["build"], build);
     }},
    {"launcher.log", [](const test::LauncherFixture& launcher) { return launcher.home() / "launcher.log"; },
     "one\r\ntwo\n",
     [](test::LauncherFixture& launcher, const fs::path& path, bool read) {
       // The read text loses the carriage return and the final newline; an unread log gives empty
       // text.
       EXPECT_EQ(launcher.call("log_text").value, read ? "one\ntwo" : "");
       log_line("three");
       // The appended line is checked only in a log that was read, where it must end the file
       // after a space.
       if (read) {
         EXPECT_TRUE(test::read_file(path).ends_with(" three\n")) << test::read_file(path);
       }
     }},
    {"cached news list", [](const test::LauncherFixture&) { return *news_cache_path("index.json"); },
     R"([{"id":"a"}])",
     [](test::LauncherFixture& launcher, const fs::path&, bool read) {
       // With the host refusing, news can only give the cached list, so an unread cache leaves
       // offline text.
       const auto list = read ? nlohmann::json::parse(R"([{"id":"a"}])") : nlohmann::json::array();
       EXPECT_EQ(launcher.call("news_cached").value, list);
       const auto news = launcher.call("news");
       if (read) {
         EXPECT_EQ(news.value, list);
       } else {
         EXPECT_TRUE(is_offline_text(news)) << news.value;
       }
     }},
    {"cached article",
     [](const test::LauncherFixture&) { return *news_cache_path(article_cache_name(kArticleUrl)); },
     R"({"blocks":[],"date":"","title":"T"})",
     [](test::LauncherFixture& launcher, const fs::path&, bool read) {
       // article likewise falls back to the cached article or, when that was not read, to offline
       // text.
       const auto answer = launcher.call("article", {{"url", kArticleUrl}});
       if (read) {
         EXPECT_EQ(answer.value, nlohmann::json::parse(R"({"blocks":[],"date":"","title":"T"})"));
       } else {
         EXPECT_TRUE(is_offline_text(answer)) << answer.value;
       }
     }},
    {"installed game file",
     [](const test::LauncherFixture& launcher) {
       test::make_game_folder(launcher.dir / "game");
       return launcher.dir / "game" / "data.bin";
     },
     "payload",
     [](test::LauncherFixture& launcher, const fs::path& path, bool read) {
       // Size 7 is the length of payload, and the hash is payload's, so only a file that was read
       // can match.
       const FileEntry stored{"data.bin", 7, test::sha256_hex("payload")};
       // scan_files either lists the file or fails and names the file in its fault.
       const auto scanned = scan_files(launcher.runtime, path.parent_path());
       if (scanned) {
         const bool listed = std::any_of(scanned->begin(), scanned->end(), [&](const FileEntry& entry) {
           return entry.path == stored.path && entry.size == stored.size && entry.sha256 == stored.sha256;
         });
         EXPECT_EQ(listed, read);
       } else {
         // An install's list names what it cannot read rather than leave it out.
         EXPECT_FALSE(read);
         // The fault text starts with read, a colon, the file's path and another colon.
         EXPECT_TRUE(install_fault_text(scanned.error()).starts_with("read: " + path.string() + ": "))
             << install_fault_text(scanned.error());
       }

       {
         // The guard from app.lock() lives only within this block, so it is released before
         // check_files is called.
         auto config = launcher.app.lock();
         config->install_dir = path.parent_path().string();
         config->files = {stored};
       }
       // The one stored file counts as bad exactly when it could not be read.
       EXPECT_EQ(launcher.call("check_files").value,
                 (nlohmann::json{{"known", true}, {"bad", read ? 0 : 1}}));
     }},
    {"user folders file",
     [](const test::LauncherFixture& launcher) {
       // user-dirs.dirs under the fixture's config folder, naming a downloads folder relative to
       // HOME.
       return launcher.dir / "user" / "config" / "user-dirs.dirs";
     },
     "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
     [](test::LauncherFixture& launcher, const fs::path&, bool read) {
       // When read, the file moves downloads to Fetched; otherwise the default Downloads under the
       // fixture's user folder stays.
       EXPECT_EQ(platform::downloads_folder(), launcher.dir / "user" / (read ? "Fetched" : "Downloads"));
     }},
};

// The download host refuses connections, so the news and article commands fall back to the cache.
TEST(LocalFileKinds, EveryReaderTakesOnlyARegularFileAndOtherwiseItsFallback) {
  // The port is bound but never listening, so every connection to the download host is refused for
  // the whole test.
  const test::RefusingPort refusing;
  for (const auto& kind : kKinds) {
    if (kind.needs_permissions && ::geteuid() == 0) continue;  // root reads the file all the same
    for (const auto& caller : kCallers) {
      // A fresh fixture for each pair keeps one pair's planted entries and saved config from
      // reaching the next.
      test::LauncherFixture launcher{Config{},
                                     test::test_service_config(refusing.port(), test::test_ca().cert_pem())};
      const auto path = caller.where(launcher);
      kind.plant(path, caller.content);
      // Each check runs under expect_returns with the planted path, labelled by caller and kind,
      // since no kind, a pipe least of all, may make a reader wait.
      test::expect_returns(
          path, [&] { caller.check(launcher, path, kind.read); },
          std::string(caller.name) + " as " + kind.name);
    }
  }
}

}  // namespace
}  // namespace ew

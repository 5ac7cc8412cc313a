/*
 * Tests the launcher's settings record from end to end: parse_config's strict JSON reading,
 * render_config's fixed pretty layout, and the save and load paths that write launcher.json in the
 * launcher home. Parsing is checked on whole text and on the same text fed in small byte pieces,
 * and the two results must agree. Rendering is pinned to an exact string and to nlohmann's
 * ordered_json pretty dump, and a rendered record must parse back to an equal Config. The save
 * tests use a fixture whose home is a temporary folder and check file modes, the per-process
 * temporary name, stale leftovers, two processes saving at once, and setting an unreadable record
 * aside.
 */
#include "core/config_file.h"
#include "core/config_parse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <limits>

#include <nlohmann/json.hpp>

#include "core/home.h"
#include "core/pending_record.h"
#include "support/byte_pieces.h"
#include "support/launcher_fixture.h"
#include "support/save_record.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::read_file;
using test::write_file;

TEST(ParseConfig, AcceptsAFullRecordInAnyKeyOrder) {
  const auto config = parse_config(R"( {
    "files": [["Emberwake.exe", 18446744073709551615, "ab"], ["b", 0, ""]],
    "scan_done": true, "declined": ["/a", "/b"], "email_asked": true, "email_known": true,
    "email": "e@x", "name": "N", "session": "s", "close_on_launch": false,
    "installed_channel": "experimental", "channel": "beta", "installed_build": -9223372036854775808,
    "install_dir": "/games/\u00e9"
  } )");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->install_dir, "/games/\xC3\xA9");
  // Writing the bound as the literal -9223372036854775808 shows the lowest build reads without
  // overflow.
  EXPECT_EQ(config->installed_build, INT64_MIN);
  EXPECT_EQ(config->channel, "beta");
  EXPECT_FALSE(config->close_on_launch);
  EXPECT_EQ(config->declined, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(config->scan_done);
  ASSERT_EQ(config->files.size(), 2U);
  // FileEntry compares path, size and hash text, and UINT64_MAX here is the 18446744073709551615
  // in the text.
  EXPECT_EQ(config->files[0], (FileEntry{"Emberwake.exe", UINT64_MAX, "ab"}));
}

// Keys absent from the text keep Config's defaults, so comparing against a default Config with one
// field changed covers every other field. The unknown key "extra" may repeat, which a known key
// may not.
TEST(ParseConfig, MissingKeysTakeDefaultsAndUnknownKeysAreIgnored) {
  const auto config =
      parse_config(R"({"close_on_launch": false, "extra": {"x": [1, {"y": null}]}, "extra": 2})");
  ASSERT_TRUE(config.has_value());
  Config expected;
  expected.close_on_launch = false;
  EXPECT_EQ(*config, expected);
}

// An unknown key's value must be well-formed JSON, but its string escapes are not held to
// surrogate pairing: lone or reversed surrogate escapes pass when no field stores them.
TEST(ParseConfig, AnUnknownKeyNeedsOnlyAWellFormedValue) {
  const std::string cases[] = {
      R"({"x": "\ud800", "close_on_launch": false})",
      R"({"close_on_launch": false, "x": ["\udfff\ud800", {"\ud800": "\udc00"}]})",
      R"({"x": "\ud83d\ude00\ud800\\ud800", "close_on_launch": false})",
  };
  Config expected;
  expected.close_on_launch = false;
  // Each text sets only close_on_launch among the known keys, so the result must be that one
  // change from the defaults.
  for (const auto& text : cases) EXPECT_EQ(parse_config(text), expected) << text;
  // The escapes left alone keep their places in the fields that follow.
  const auto config = parse_config(R"({"x": "\ud800", "name": "\u00e9\\u", "channel": "\ud83d\ude00"})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->name, "\xC3\xA9\\u");
  EXPECT_EQ(config->channel, "\xF0\x9F\x98\x80");
}

// Each text breaks one rule: the top is not an object, a known key has the wrong type, a known key
// repeats, a number is out of range or not an integer, a file entry is malformed, text or bytes
// trail the object, UTF-8 is invalid, a stored string or top-level key holds an unpaired
// surrogate, nesting is too deep, a number overflows even under an unknown key, or the text ends
// early.
TEST(ParseConfig, RejectsEveryBrokenRule) {
  // 127 arrays inside the outer object make 128 levels, the deepest accepted, and too_deep adds
  // one more level.
  const std::string deep_ignored =
      std::string(R"({"x": )") + std::string(127, '[') + std::string(127, ']') + "}";
  const std::string too_deep = std::string(R"({"x": )") + std::string(128, '[') + std::string(128, ']') + "}";
  ASSERT_TRUE(parse_config(deep_ignored).has_value());  // 128 levels with the outer object
  const std::string cases[] = {
      "",
      "   ",
      "[]",
      "5",
      "null",
      R"({"installed_build": "12"})",
      R"({"installed_build": 12.0})",
      R"({"installed_build": 1e2})",
      R"({"installed_build": null})",
      R"({"installed_build": 9223372036854775808})",
      R"({"channel": "a", "channel": "b"})",
      R"({"close_on_launch": "true"})",
      R"({"close_on_launch": 1})",
      R"({"session": null})",
      R"({"declined": ["a", 1]})",
      R"({"declined": "a"})",
      R"({"declined": [["a"]]})",
      R"({"files": [["a", 1]]})",
      R"({"files": [["a", 1, "h", "x"]]})",
      R"({"files": [["a", -1, "h"]]})",
      R"({"files": [["a", 1.5, "h"]]})",
      R"({"files": [["a", 18446744073709551616, "h"]]})",
      R"({"files": [[1, 1, "h"]]})",
      R"({"files": ["a"]})",
      R"({"files": [{"path": "a"}]})",
      R"({"files": {}})",
      "{} x",
      "{}{}",
      "\xEF\xBB\xBF{}",
      "{\"name\": \"\xC3\x28\"}",
      "{\"n\xFF\": 1}",
      R"({"name": "\ud800"})",
      "{\"name\": \"a\"}\f",
      too_deep,
      std::string("{\"name\": \"a\"}\0 junk", 19),
      std::string("{}\0", 3),
      R"({"x": 1e999})",
      R"({"x": [-1e400]})",
      R"({"\ud800": 1})",
      R"({"channel": "a\udc00"})",
      R"({"declined": ["\ud800\ud800"]})",
      R"({"files": [["\ud800", 1, "h"]]})",
      R"({"x": "\ud800"} x)",
      R"({"x": "\ud800)",
  };
  // Every case must give no value at all, never a partly filled record.
  for (const auto& text : cases) EXPECT_FALSE(parse_config(text).has_value()) << text;
}

// Escapes that the record's reader judges by what follows them, wherever a piece of the file ends.
TEST(ParseConfig, ReadsTheFileInPiecesAsItReadsItWhole) {
  Config full;
  full.name = "\x01\xC3\xA9\"";
  full.declined = {"a", "b"};
  full.files = {{"a/b", 5, "00"}, {"\\", 0, ""}};
  // The documents include a rendered record with control and quote characters, the surrogate cases
  // above both accepted and rejected, and two texts that end inside an escape.
  const std::string documents[] = {
      render_config(full),
      R"({"x": "\ud800", "close_on_launch": false})",
      R"({"close_on_launch": false, "x": ["\udfff\ud800", {"\ud800": "\udc00"}]})",
      R"({"x": "\ud83d\ude00\ud800\\ud800", "name": "\u00e9\\u", "channel": "\ud83d\ude00"})",
      R"({"x": "\\\"\ud800", "y": "\"", "name": "\ud83d\ude00"})",
      R"({"name": "\ud800"})",
      R"({"files": [["\ud800", 1, "h"]]})",
      R"({"declined": ["\ud800\ud800"]})",
      R"({"x": "\ud800)",
      R"({"x": "\ud83d\u)",
  };
  for (const auto& text : documents) {
    const auto whole = parse_config(text);
    for (std::size_t size = 1; size <= 14; ++size) {
      test::BytePieces pieces(text, size);
      EXPECT_EQ(parse_config(pieces), whole) << text << " in pieces of " << size;
    }
  }
}

TEST(RenderConfig, WritesTheExactLayout) {
  Config config;
  config.install_dir = "C:\\Games\\\"E\"\x01\b\f\n\r\t\xC3\xA9";
  config.installed_build = -3;
  config.declined = {"/a"};
  config.files = {{"a/b", 5, "00"}};
  EXPECT_EQ(render_config(config),
            "{\n"
            "  \"install_dir\": \"C:\\\\Games\\\\\\\"E\\\"\\u0001\\b\\f\\n\\r\\t\xC3\xA9\",\n"
            "  \"installed_build\": -3,\n"
            "  \"channel\": \"latest\",\n"
            "  \"installed_channel\": \"\",\n"
            "  \"close_on_launch\": true,\n"
            "  \"session\": \"\",\n"
            "  \"name\": \"\",\n"
            "  \"email\": \"\",\n"
            "  \"email_known\": false,\n"
            "  \"email_asked\": false,\n"
            "  \"declined\": [\n"
            "    \"/a\"\n"
            "  ],\n"
            "  \"scan_done\": false,\n"
            "  \"files\": [\n"
            "    [\n"
            "      \"a/b\",\n"
            "      5,\n"
            "      \"00\"\n"
            "    ]\n"
            "  ]\n"
            "}");
  // An empty array renders as [] on one line, not broken over two.
  EXPECT_NE(render_config(Config{}).find("\"files\": []\n}"), std::string::npos);
  // Rendering and then parsing must round-trip to an equal Config.
  EXPECT_EQ(parse_config(render_config(config)), config);
}

namespace fs = std::filesystem;

// Collects the bare names in one folder without recursing, so a test can compare a folder's whole
// contents with a set.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The layout as the JSON library's own pretty writer gives it for the same record.
std::string library_layout(const Config& config) {
  // Each FileEntry becomes a three-element array of path, size and hash text, the same shape
  // parse_config requires.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& entry : config.files) files.push_back({entry.path, entry.size, entry.sha256.text()});
  // ordered_json keeps insertion order, so this list fixes the key order that render_config must
  // match.
  const nlohmann::ordered_json record = {
      {"install_dir", config.install_dir},
      {"installed_build", config.installed_build},
      {"channel", config.channel},
      {"installed_channel", config.installed_channel},
      {"close_on_launch", config.close_on_launch},
      {"session", config.session},
      {"name", config.name},
      {"email", config.email},
      {"email_known", config.email_known},
      {"email_asked", config.email_asked},
      {"declined", config.declined},
      {"scan_done", config.scan_done},
      {"files", std::move(files)},
  };
  // Indent 2 with spaces, ensure_ascii off, and invalid UTF-8 replaced with U+FFFD instead of
  // throwing. render_config must treat bad bytes the same way, and the next test exercises this.
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Every string field, including the declined entries and file paths and hashes, gets each sample,
// and the integers take their extremes, so any difference in escaping or number writing shows up.
TEST(RenderConfig, WritesWhatTheLibrarysPrettyWriterWritesForAnyValue) {
  std::string controls;
  // Builds all 32 control characters, 0 through 0x1F.
  for (char c = 0; c < 0x20; ++c) controls += c;
  // The samples mix valid multibyte text with invalid UTF-8 sequences, some of them cut short at
  // the end or in the middle, so any gap in render_config's replacement of bad bytes shows.
  const std::vector<std::string> texts = {"",
                                          controls + "\x7f\"\\/",
                                          "\x80",
                                          "a\xE2\x82",
                                          "\xC0\xAF\xFF",
                                          "\xED\xA0\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xE2\x82\xAC\xF0\x9F\x94\xA5",
                                          "x\xE2\x82y\xE2"};
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    Config config;
    config.install_dir = config.channel = config.session = config.name = config.email = text;
    // Doubling the text puts the end of one copy against the start of the next, which matters for
    // sequences cut short at the end.
    config.installed_channel = text + text;
    config.installed_build = std::numeric_limits<std::int64_t>::min();
    config.close_on_launch = false;
    config.email_known = config.scan_done = true;
    config.declined = {text, "", text + "/b"};
    config.files = {
        {text, std::numeric_limits<std::uint64_t>::max(), text}, {"", 0, ""}, {"b" + text, 7, "ab"}};
    EXPECT_EQ(render_config(config), library_layout(config));
  }
}

// temporary() gives the name that a save in this process writes before it renames,
// launcher.json.<pid>.tmp in the home.
class SaveState : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  // This process's temporary name.
  fs::path temporary() const {
    return launcher.home() / ("launcher.json." + std::to_string(::getpid()) + ".tmp");
  }
};

// A save must leave exactly launcher.json, mode 0600, in a home of mode 0700, with no temporary
// name behind.
TEST_F(SaveState, CreatesAPrivateHomeAndFileThroughTheTemporaryName) {
  Config config;
  config.session = "secret";
  test::save_record(config);
  EXPECT_EQ(read_file(launcher.home() / "launcher.json"), render_config(config));
  EXPECT_EQ(names_in(launcher.home()), std::set<std::string>{"launcher.json"});
  struct stat info {};
  ASSERT_EQ(::stat((launcher.home() / "launcher.json").c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(launcher.home().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
}

// A folder at launcher.json makes the final rename fail. The rendered record then stays at this
// process's temporary name, the folder is left as it was, and " config not saved: " is logged.
TEST_F(SaveState, AFailedRenameKeepsTheOldFileAndLogs) {
  write_file(launcher.home() / "launcher.json" / "in-the-way", "");  // a folder where the file goes
  Config config;
  config.name = "new";
  test::save_record(config);
  EXPECT_EQ(read_file(temporary()), render_config(config));
  EXPECT_TRUE(std::filesystem::is_directory(launcher.home() / "launcher.json"));
  EXPECT_NE(launcher.log().find(" config not saved: "), std::string::npos) << launcher.log();
}

// Whatever an earlier process left at a temporary name, a link included, is never written through
// and never stops a save.
TEST_F(SaveState, AStaleTemporaryNeverBlocksASave) {
  using Plant = void (*)(const fs::path& at, const fs::path& target);
  // Each leftover is planted at both the pid-based name and the plain launcher.json.tmp. The links
  // point at a file outside the home or at a missing one, so writing through them would change
  // "kept" or create "gone".
  const std::pair<const char*, Plant> leftovers[] = {
      {"link", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
      {"dangling link",
       [](const fs::path& at, const fs::path& target) {
         fs::create_symlink(target.parent_path() / "gone", at);
       }},
      {"read-only file",
       [](const fs::path& at, const fs::path&) {
         write_file(at, "partial");
         // Mode 0444 makes opening the leftover for writing fail, yet the save must still succeed.
         fs::permissions(at, fs::perms(0444));
       }},
      {"pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  const auto target = launcher.dir / "target";
  for (const auto& [what, plant] : leftovers) {
    for (const auto& at : {temporary(), launcher.home() / "launcher.json.tmp"}) {
      SCOPED_TRACE(std::string(what) + " at " + at.filename().string());
      // The home is rebuilt for each pairing so that nothing from one case carries into the next.
      fs::remove_all(launcher.home());
      fs::create_directories(launcher.home());
      write_file(target, "kept");
      plant(at, target);
      Config config;
      config.name = what;
      test::save_record(config);
      EXPECT_EQ(read_file(launcher.home() / "launcher.json"), render_config(config));
      EXPECT_EQ(read_file(target), "kept");
      // No log file shows the leftover led to no logged error.
      EXPECT_FALSE(fs::exists(launcher.home() / "launcher.log")) << launcher.log();
      EXPECT_FALSE(fs::exists(launcher.dir / "gone"));
    }
  }
}

// Two launchers saving at the same moment: neither writes into the other's temporary file, so no
// save fails and launcher.json always holds one whole record.
TEST(SaveStateInTwoProcesses, EverySaveSucceedsAndTheRecordIsAlwaysWhole) {
  // Two forked children each save 300 records while the parent keeps reading launcher.json. Any
  // read that is non-empty yet fails to parse counts as torn.
  constexpr int kSaves = 300;
  test::TempDir dir;
  test::ScopedEnv env;
  const auto home = dir / "home";
  // launcher_home follows EW_LAUNCHER_HOME, and the forked children inherit the variable.
  env.set("EW_LAUNCHER_HOME", home.string());
  const auto record = [](char who, int save) {
    Config config;
    config.name = std::string(1, who) + std::to_string(save);
    // Many lines, so that a torn file would be caught part way.
    config.files = std::vector<FileEntry>(200, FileEntry{std::string(80, who), 1, std::string(64, '0')});
    return config;
  };

  pid_t savers[2] = {};
  for (int k = 0; k < 2; ++k) {
    savers[k] = ::fork();
    ASSERT_GE(savers[k], 0);
    if (savers[k] == 0) {
      // Each child writes its own letter, a or b, into both the name and the 80-character paths,
      // so the two children's records differ throughout. The child ends with _exit so that gtest
      // teardown and atexit handlers do not run in it.
      for (int save = 0; save < kSaves; ++save) test::save_record(record(static_cast<char>('a' + k), save));
      ::_exit(0);
    }
  }
  int torn = 0;
  int running = 2;
  while (running > 0) {
    // Empty reads are not counted, which covers the time before the first save lands.
    const auto text = read_file(home / "launcher.json");
    if (!text.empty() && !parse_config(text)) ++torn;
    for (auto& saver : savers) {
      int status = 0;
      // WNOHANG polls without blocking so reading goes on while the children run. A reaped child's
      // pid is set to 0 so it is never waited on twice.
      if (saver == 0 || ::waitpid(saver, &status, WNOHANG) != saver) continue;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      saver = 0;
      --running;
    }
  }
  EXPECT_EQ(torn, 0);
  const auto last = parse_config(read_file(home / "launcher.json"));
  ASSERT_TRUE(last);
  // The final record must be one child's last save, whichever child renamed last.
  EXPECT_TRUE(*last == record('a', kSaves - 1) || *last == record('b', kSaves - 1)) << last->name;
  // A failed rename would leave a temporary name behind, as the rename test shows.
  EXPECT_EQ(names_in(home), std::set<std::string>{"launcher.json"});  // no save failed, none left a file
}

// A missing file and a file that fails parsing both load as defaults, because 1.0 is not an
// integer build. Loading leaves the bad file untouched and logs nothing.
TEST_F(SaveState, LoadGivesDefaultsForMissingOrMalformedFilesWithoutWriting) {
  EXPECT_EQ(load_config(), Config{});
  write_file(launcher.home() / "launcher.json", R"({"installed_build": 1.0})");
  EXPECT_EQ(load_config(), Config{});
  EXPECT_EQ(read_file(launcher.home() / "launcher.json"), R"({"installed_build": 1.0})");
  EXPECT_FALSE(fs::exists(launcher.home() / "launcher.log"));
  write_file(launcher.home() / "launcher.json", R"({"channel": "beta"})");
  EXPECT_EQ(load_config().channel, "beta");
}

// A launcher.json that is there but gives the defaults still holds the player's folder, session
// and name: the first save, plain or an install's, keeps it aside under a name of its own.
TEST_F(SaveState, KeepsARecordThatCouldNotBeReadAsideAtTheFirstSave) {
  using Plant = void (*)(const fs::path& record);
  struct Case {
    const char* what;
    Plant plant;
    const char* kept_as;  // nothing: no file kept aside
  };
  // The case with two records kept earlier shows the aside name takes the first free suffix:
  // .unreadable, then .1, then .2.
  const Case cases[] = {
      {"malformed", [](const fs::path& record) { write_file(record, R"({"name": "Ash",)"); },
       "launcher.json.unreadable"},
      {"a folder", [](const fs::path& record) { write_file(record / "inside", "x"); },
       "launcher.json.unreadable"},
      {"a pipe", [](const fs::path& record) { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); },
       "launcher.json.unreadable"},
      {"malformed, with two kept earlier",
       [](const fs::path& record) {
         write_file(record, "{");
         write_file(record.parent_path() / "launcher.json.unreadable", "first");
         write_file(record.parent_path() / "launcher.json.unreadable.1", "second");
       },
       "launcher.json.unreadable.2"},
      {"absent", [](const fs::path&) {}, nullptr},
      {"readable", [](const fs::path& record) { write_file(record, R"({"name": "Ash"})"); }, nullptr},
  };
  const auto saved = [] {
    Config config;
    config.name = "new";
    return config;
  }();
  // There are two ways to save: save_record, and a pending record put in place under the app
  // state's lock. Both must set an unreadable record aside.
  const std::pair<const char*, void (*)(const fs::path& home, const Config& config)> saves[] = {
      {"plain save", [](const fs::path&, const Config& config) { test::save_record(config); }},
      {"an install's record",
       [](const fs::path& home, const Config& config) {
         // The test takes a false result from write_pending_record as success.
         ASSERT_FALSE(write_pending_record(config, home));
         AppState state(config);
         put_pending_record_in_place(state.lock(), home);
       }},
  };
  for (const auto& c : cases) {
    for (const auto& [how, save] : saves) {
      SCOPED_TRACE(std::string(c.what) + ", " + how);
      const auto home = launcher.home();
      fs::remove_all(home);
      fs::create_directories(home);
      const auto record = home / "launcher.json";
      c.plant(record);
      const auto before = names_in(home);
      // symlink_status is used so that the kept entry must be the same kind of object (file,
      // folder or pipe) as the one planted. Only a regular file has text to compare.
      const auto kind = fs::symlink_status(record).type();
      const auto text = fs::is_regular_file(record) ? read_file(record) : "";
      // load_config runs first, as at launcher start, because setting aside applies to a record
      // that could not be read at start. Its result is not needed.
      static_cast<void>(load_config());

      save(home, saved);
      // The second save must not set anything aside again.
      save(home, saved);  // only the first save keeps anything aside
      EXPECT_EQ(read_file(record), render_config(saved));
      auto expected = before;
      expected.insert("launcher.json");
      expected.insert("launcher.log");
      // launcher.log is expected only when something was set aside. An absent or readable record
      // must leave no log.
      if (c.kept_as == nullptr) {
        expected.erase("launcher.log");
      } else {
        expected.insert(c.kept_as);
        EXPECT_EQ(fs::symlink_status(home / c.kept_as).type(), kind);
        if (!text.empty()) {
          EXPECT_EQ(read_file(home / c.kept_as), text);
        }
        const auto log = launcher.log();
        const auto line =
            " launcher.json could not be read at start; kept as " + std::string(c.kept_as) + "\n";
        const auto at = log.find(line);
        EXPECT_NE(at, std::string::npos) << log;
        // The message must appear once, so no second "could not be read" may follow the first
        // match.
        EXPECT_EQ(log.find("could not be read", at + line.size()), std::string::npos) << log;
      }
      EXPECT_EQ(names_in(home), expected);
    }
  }
}

}  // namespace
}  // namespace ew

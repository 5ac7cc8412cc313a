/*
 * Tests the values build_app_context gathers for the window: identity, size limits, the
 * Content-Security-Policy, the bridge script, the icons and the page files built into the program.
 * The page tests decompress each embedded file and compare it with the ui folder in the source
 * tree. They then serve requests through serve_page_request, checking the content type and that
 * only the HTML document carries a policy, with the hash of app.js in its script-src.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include "hash_source.h"

#include <filesystem>
#include <set>

#include "core/launcher_version.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using test::hash_source;

// The source folder's path is compiled in, so the embedded copies are compared with the files in
// the source tree.
const fs::path kUi = fs::path(EW_SOURCE_DIR) / "ui";

TEST(AppContext, HoldsTheWindowIdentityAndPolicy) {
  const auto context = build_app_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->identity.product_name, "Emberwake Launcher");
  EXPECT_EQ(context->identity.version, kLauncherVersion);
  EXPECT_EQ(context->identity.identifier, "com.playemberwake.launcher");
  EXPECT_EQ(context->window.label, "main");
  EXPECT_EQ(context->window.title, "Emberwake");
  EXPECT_EQ(context->window.width, 1280);
  EXPECT_EQ(context->window.height, 760);
  EXPECT_EQ(context->window.min_width, 1024);
  EXPECT_EQ(context->window.min_height, 640);
  EXPECT_FALSE(context->window.decorated);
  // This policy has script-src 'self' alone; the served document's policy adds the script's hash,
  // as the page test below checks.
  EXPECT_EQ(context->policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self'; font-src 'self'; script-src 'self'; "
            "connect-src " +
                std::string(kIpcSources));
  EXPECT_NE(context->bridge_script.find("emberwake"), std::string_view::npos);
}

TEST(AppContext, WindowIconsComeInEverySizeAsPng) {
  const auto context = build_app_context();
  ASSERT_TRUE(context.ok());
  std::set<int> sizes;
  for (const auto& icon : context->icons) {
    sizes.insert(icon.size);
    // More than 24 bytes are needed, because the height is read from bytes 20 to 23.
    ASSERT_GT(icon.png.size(), 24U);
    // Each icon must start with the eight-byte PNG signature.
    EXPECT_TRUE(icon.png.starts_with("\x89PNG\r\n\x1A\n")) << icon.size;
    // The IHDR chunk holds the width and height, big-endian, at bytes 16 and 20.
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(icon.png[at]) << 24) |
             (static_cast<unsigned char>(icon.png[at + 1]) << 16) |
             (static_cast<unsigned char>(icon.png[at + 2]) << 8) |
             static_cast<unsigned char>(icon.png[at + 3]);
    };
    EXPECT_EQ(be32(16), icon.size);
    EXPECT_EQ(be32(20), icon.size);
  }
  // Comparing whole sets shows that every size appears and that no unexpected size does.
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
}

TEST(EmbeddedPages, HoldTheSeventeenPageFilesExactlyAsInTheFolder) {
  const std::set<std::string> expected = {
      "/index.html",
      "/app.js",
      "/style.css",
      "/fonts/Grenze-SemiBold.woff2",
      "/fonts/BarlowSemiCondensed-Medium.woff2",
      "/fonts/BarlowSemiCondensed-SemiBold.woff2",
      "/fonts/OFL-Grenze.txt",
      "/fonts/OFL-BarlowSemiCondensed.txt",
      "/art/v0.webp",
      "/art/v4.webp",
      "/art/v7.webp",
      "/art/v9.webp",
      "/art/v4-card.webp",
      "/art/v7-card.webp",
      "/art/v0-card.webp",
      "/art/v9-card.webp",
      "/art/wordmark.webp",
  };
  std::set<std::string> keys;
  // Every entry must decompress and match its source file byte for byte; the key without its
  // leading slash is the path below the ui folder.
  for (const auto& file : ui_page_table().files) {
    keys.emplace(file.key);
    const auto bytes = decompress(file);
    ASSERT_TRUE(bytes) << file.key;
    EXPECT_EQ(*bytes, test::read_file(kUi / std::string(file.key.substr(1)))) << file.key;
  }
  // Comparing the key sets catches both missing and extra entries.
  EXPECT_EQ(keys, expected);
}

TEST(EmbeddedPages, ServeTheDocumentUnderThePolicyWithTheScriptHash) {
  const auto context = build_app_context();
  ASSERT_TRUE(context.ok());
  // The hash is taken from app.js as it is in the source folder, so an app.js that differs from
  // the embedded copy fails here.
  const std::string script_src = "script-src 'self' " + hash_source(test::read_file(kUi / "app.js"));
  const std::pair<std::string, std::string> cases[] = {
      {"/", "text/html"},
      {"/fonts/Grenze-SemiBold.woff2", "application/font-woff"},
      {"/fonts/BarlowSemiCondensed-Medium.woff2", "application/font-woff"},
      {"/fonts/OFL-Grenze.txt", "text/plain"},
      {"/art/v4.webp", "image/webp"},
      {"/art/wordmark.webp", "image/webp"},
      {"/app.js", "text/javascript"},
      {"/style.css", "text/css"},
  };
  for (const auto& [path, type] : cases) {
    // The full URL is the page origin plus the path, and "/" must serve the HTML document.
    const auto response = serve_page_request(*context->pages, context->page_origin + path,
                                             context->page_origin, context->policy);
    ASSERT_TRUE(response) << path;
    std::string content_type;
    std::string policy;
    for (const auto& [name, value] : response->headers) {
      if (name == "Content-Type") content_type = value;
      if (name == "Content-Security-Policy") policy = value;
    }
    EXPECT_EQ(content_type, type) << path;
    // Only the HTML document carries a policy. Its script and style checks end at the semicolon,
    // so any further source after the hash or after 'self' fails.
    if (type == "text/html") {
      EXPECT_NE(policy.find(script_src + ";"), std::string::npos) << policy;
      EXPECT_NE(policy.find("img-src 'self' data:"), std::string::npos) << policy;
      EXPECT_NE(policy.find("style-src 'self';"), std::string::npos) << policy;
    } else {
      EXPECT_TRUE(policy.empty()) << path;
    }
  }
}

}  // namespace
}  // namespace ew

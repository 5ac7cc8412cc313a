/*
 * Tests parse_article_markup, which turns an article body into heading, sub, item, image and para
 * blocks, or else fails with the text of the first fault. The service config has only the test
 * download host, so pictures must come from there. Each case table goes through check(): an empty
 * fault means exactly the listed blocks are expected, otherwise exactly that error text.
 */
#include "news/article_markup.h"

#include <gtest/gtest.h>

#include "news_test_support.h"

namespace ew {
namespace {

const ServiceConfig kService = test::service_with_download_host_only();
const std::string kPicture = "https://dl.emberwake.test/news/p.png";
// The shared tail of every picture-line error; the "line N" prefix is added in each case.
const std::string kPictureFault = ": an image is ![alt](url) from our host alone on its line";

MarkupBlock para(std::string text) { return {"para", std::move(text), {}}; }
MarkupBlock heading(std::string text) { return {"heading", std::move(text), {}}; }
MarkupBlock sub(std::string text) { return {"sub", std::move(text), {}}; }
MarkupBlock item(std::string text) { return {"item", std::move(text), {}}; }
// Image blocks carry the alt text as their text and kPicture as their source; the other kinds
// leave the source empty.
MarkupBlock image(std::string alt) { return {"image", std::move(alt), kPicture}; }

struct Case {
  const char* what;
  std::string body;
  std::vector<MarkupBlock> blocks;
  std::string fault;  // empty: the body is accepted
};

void check(const Case& c) {
  const auto result = parse_article_markup(kService, c.body);
  if (c.fault.empty()) {
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
    EXPECT_EQ(*result, c.blocks) << c.what;
  } else {
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.fault) << c.what;
  }
}

TEST(ArticleMarkup, BuildsBlocksFromLines) {
  // Lines split on LF, and a CR directly before LF is dropped. Text lines join with one space into
  // a paragraph, and an empty or blank-only line ends it. For example, "a\rb\r\r\nc\r" gives the
  // lines "a\rb\r" and "c\r", which trim to "a\rb" and "c" and join into "a\rb c". "# ", "## " and
  // "- " each start a one-line block.
  const Case cases[] = {
      {"empty body", "", {}, ""},
      {"only line feeds", "\n\n", {}, ""},
      {"CR LF joins one paragraph", "one\r\ntwo", {para("one two")}, ""},
      {"empty line splits paragraphs", "one\n\ntwo\n", {para("one"), para("two")}, ""},
      {"line of blanks splits paragraphs",
       "one\n \t\xC2\xA0\xE3\x80\x80\ntwo",
       {para("one"), para("two")},
       ""},
      {"paragraph lines trimmed at both ends", "  one  \n\t two \xE2\x80\x83", {para("one two")}, ""},
      {"lone CR stays inside, trimmed at the end", "a\rb\r\r\nc\r", {para("a\rb c")}, ""},
      {"heading marker after a blank is text",
       "intro\n # not a heading",
       {para("intro # not a heading")},
       ""},
      {"block kinds trimmed at both ends",
       "#  Title \n## \xC2\xA0Sub\n-  first\ntext",
       {heading("Title"), sub("Sub"), item("first"), para("text")},
       ""},
      {"blocks end a paragraph",
       "a\n- b\nc\n# d\ne",
       {para("a"), item("b"), para("c"), heading("d"), para("e")},
       ""},
      {"dash without a blank is text", "-x\n- ", {para("-x -")}, ""},
      {"]( in a heading, sub-heading and item",
       "# a](b\n## c](d\n- e](f",
       {heading("a](b"), sub("c](d"), item("e](f")},
       ""},
      {"picture line", "a\n![A tree](" + kPicture + ")\nb", {para("a"), image("A tree"), para("b")}, ""},
      {"picture with empty alternative text", "![](" + kPicture + ")", {image("")}, ""},
      {"picture alternative text kept as written",
       "![ a[b(c! ](" + kPicture + ")  ",
       {image(" a[b(c! ")},
       ""},
      {"upper-case host",
       "![x](https://DL.emberwake.test/news/p.png)",
       {{"image", "x", "https://DL.emberwake.test/news/p.png"}},
       ""},
  };
  for (const auto& c : cases) check(c);
}

// Each line is checked in a fixed order: angle brackets first, then backticks, then heading form,
// then the picture rule for lines starting with "!". The error names the lowest failing line, and
// a CR LF pair ends only one line. A "](" on any line that is not a heading, sub or item, even
// after leading blanks, gets the heading error.
TEST(ArticleMarkup, RefusesLinesInTheirOrderOfTests) {
  const Case cases[] = {
      {"angle bracket", "fine\na > b", {}, "line 2: no < or >"},
      {"angle bracket before backtick", "`<`", {}, "line 1: no < or >"},
      {"angle bracket in a picture", "![<](" + kPicture + ")", {}, "line 1: no < or >"},
      {"backtick", "code `x`", {}, "line 1: no backticks"},
      {"backtick in a heading", "# `x`", {}, "line 1: no backticks"},
      {"hash and letter", "#title", {}, "line 1: only # and ## headings"},
      {"three hashes", "ok\n\n### deep", {}, "line 3: only # and ## headings"},
      {"hash alone after trimming", "# ", {}, "line 1: only # and ## headings"},
      {"no-break space after the hashes", "##\xC2\xA0Sub", {}, "line 1: only # and ## headings"},
      {"]( in a text line", "see [x](https://dl.emberwake.test/)", {}, "line 1: only # and ## headings"},
      {"]( after leading blanks", " ![a](" + kPicture + ")", {}, "line 1: only # and ## headings"},
      {"single !", "!", {}, "line 1" + kPictureFault},
      {"! and text", "!important", {}, "line 1" + kPictureFault},
      {"no ](", "![alt]" + kPicture, {}, "line 1" + kPictureFault},
      {"text after the picture", "![a](" + kPicture + ") more", {}, "line 1" + kPictureFault},
      {"blank in the address", "![a](https://dl.emberwake.test/a b.png)", {}, "line 1" + kPictureFault},
      {"no-break space in the address",
       "![a](https://dl.emberwake.test/a\xC2\xA0.png)",
       {},
       "line 1" + kPictureFault},
      {"] in the alternative text", "![a]b](" + kPicture + ")", {}, "line 1" + kPictureFault},
      {") in the address", "![a](https://dl.emberwake.test/a).png)", {}, "line 1" + kPictureFault},
      {"empty address", "![a]()", {}, "line 1" + kPictureFault},
      {"other host", "![a](https://cdn.example.test/p.png)", {}, "line 1" + kPictureFault},
      {"port", "![a](https://dl.emberwake.test:8443/p.png)", {}, "line 1" + kPictureFault},
      {"not https", "![a](http://dl.emberwake.test/p.png)", {}, "line 1" + kPictureFault},
      {"user information", "![a](https://u@dl.emberwake.test/p.png)", {}, "line 1" + kPictureFault},
      {"lowest line wins", "#a\n<", {}, "line 1: only # and ## headings"},
      {"line numbers count CR LF lines once", "a\r\nb\r\n\r\n`", {}, "line 4: no backticks"},
  };
  for (const auto& c : cases) check(c);
}

// Every case here matches one rule: a block's text, including image alt text, must hold an even
// number of stars. Lines are joined into a paragraph before counting, line faults are reported
// before any star fault, and the error quotes the first failing block's text.
TEST(ArticleMarkup, RequiresPairedEmphasis) {
  const Case cases[] = {
      {"bold heading", "# **bold**", {heading("**bold**")}, ""},
      {"bold heading missing a star", "# **bold*", {}, "unclosed * in: **bold*"},
      {"three stars", "***", {}, "unclosed * in: ***"},
      {"four stars", "****", {para("****")}, ""},
      {"italic word", "an *italic* word", {para("an *italic* word")}, ""},
      {"bold and italic", "***both*** here", {para("***both*** here")}, ""},
      {"pairs counted left to right", "a*b**c", {}, "unclosed * in: a*b**c"},
      {"across joined lines", "*one\ntwo*", {para("*one two*")}, ""},
      {"split by an empty line", "*one\n\ntwo*", {}, "unclosed * in: *one"},
      {"alternative text", "![*x](" + kPicture + ")", {}, "unclosed * in: *x"},
      {"first faulty block in order", "- a*\n# b*", {}, "unclosed * in: a*"},
      {"line fault wins over emphasis", "**x\n\n#bad", {}, "line 3: only # and ## headings"},
  };
  for (const auto& c : cases) check(c);
}

// True only when the text holds neither < nor >; empty text passes.
TEST(NoAngleBrackets, FindsEitherBracket) {
  EXPECT_TRUE(no_angle_brackets(""));
  EXPECT_TRUE(no_angle_brackets("a = b, c & d"));
  EXPECT_FALSE(no_angle_brackets("a<b"));
  EXPECT_FALSE(no_angle_brackets(">"));
}

}  // namespace
}  // namespace ew

/*
 * Tests parse_json_document, read_json_events and dump_json_document against two tables of inputs.
 * The fault table pairs bytes with the exact error text, which gives a line and column and never
 * quotes the input. The well-formed table pairs bytes with their compact dump. Both tables are
 * also fed to read_json_events in chunks of several sizes through BytePieces, and the EventLog
 * text must match a whole read, so a chunk boundary may change neither the events nor the error.
 * kMaxJsonDepth bounds nesting both when reading and when writing.
 */
#include "core/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_pieces.h"

namespace ew {
namespace {

// Text of `levels` nested arrays, e.g. nested(2) is "[[]]".
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The loop wraps an empty array levels - 1 times, so nested_value(3).dump() equals nested(3);
// levels 0 still gives one empty array.
nlohmann::json nested_value(std::size_t levels) {
  nlohmann::json value = nlohmann::json::array();
  for (std::size_t i = 1; i < levels; ++i) value = nlohmann::json::array({std::move(value)});
  return value;
}

struct FaultCase {
  const char* name;
  std::string bytes;
  std::string error;
};

// Built once and shared by both fault tests. The strings with NUL bytes use the (pointer, length)
// constructor so the bytes after the NUL are kept. In "deep objects" the text starts {"a":{{, and
// column 7 is the second brace where a key is due, so that case fails on syntax before any depth
// limit; "far too deep" stops at the same column as "one level too deep", on its second line.
const std::vector<FaultCase>& fault_cases() {
  static const std::vector<FaultCase> cases = {
      {"empty", "",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line "
       "1 column 1"},
      {"bad literal", "[1,\n x]", "syntax error while parsing value - invalid literal at line 2 column 2"},
      {"text after the value", "{} 2",
       "syntax error while parsing value - unexpected number literal; expected end of input at line 1 column "
       "4"},
      {"truncated", R"({"articles": [)",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line "
       "1 column 15"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "byte order mark at line 1 column 1"},
      {"invalid UTF-8", "[\"\xC3\x28\"]",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 4"},
      {"lone surrogate", R"(["\ud800"])",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF at line 1 column 9"},
      {"number too big", R"({"a": 1e999})", "number overflow at line 1 column 11"},
      {"negative number too big", "[1,\n-1e400]", "number overflow at line 2 column 6"},
      {"NUL then junk", std::string("{\"a\":1}\0 junk", 13),
       "syntax error while parsing value - unexpected NUL byte; expected end of input at line 1 column 8"},
      {"white space then NUL", std::string("[]\n \0", 5),
       "syntax error while parsing value - unexpected NUL byte; expected end of input at line 2 column 2"},
      {"NUL inside the value", std::string("[1,\0 2]", 7),
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line "
       "1 column 4"},
      {"long broken token", "\"" + std::string(65000, 'x'),
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 65002"},
      {"one level too deep", nested(kMaxJsonDepth + 1), "nesting too deep at line 1 column 129"},
      {"far too deep", "\n" + nested(100000), "nesting too deep at line 2 column 129"},
      {"deep objects", std::string(200, '{').insert(1, "\"a\":"),
       "syntax error while parsing object key - unexpected '{'; expected string literal at line 1 column 7"},
  };
  return cases;
}

// Each fault must come back as an error value; a case that parses is recorded as a failure and
// skipped so the remaining cases still run.
TEST(JsonDocument, RefusesEveryFaultWithItsPlaceAndNeverTheText) {
  for (const auto& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_json_document(c.bytes);
    if (parsed) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(parsed.error(), c.error);
  }
}

struct WellFormedCase {
  const char* name;
  std::string bytes;
  std::string written;
};

const std::vector<WellFormedCase>& well_formed_cases() {
  static const std::vector<WellFormedCase> cases = {
      {"white space around", " \t\r\n{\"a\":[1,-2,2.5]} \n", R"({"a":[1,-2,2.5]})"},
      {"escaped NUL and a pair", R"(["\u0000","\ud83d\ude00"])", "[\"\\u0000\",\"\xF0\x9F\x98\x80\"]"},
      {"largest integers", "[18446744073709551615,-9223372036854775808]",
       "[18446744073709551615,-9223372036854775808]"},
      {"a key twice keeps the last", R"({"a":1,"a":2})", R"({"a":2})"},
      {"deepest allowed", nested(kMaxJsonDepth), nested(kMaxJsonDepth)},
      {"a string", R"("text")", R"("text")"},
  };
  return cases;
}

TEST(JsonDocument, ReadsWellFormedDocumentsWhole) {
  for (const auto& c : well_formed_cases()) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_json_document(c.bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->dump(), c.written);
  }
  // Each number keeps its kind: non-negative integers are unsigned, negative ones signed, and
  // anything with a fraction or an exponent is a float even when its value is whole.
  const auto numbers = parse_json_document("[7,-7,7.0,7e0]");
  ASSERT_TRUE(numbers);
  EXPECT_TRUE((*numbers)[0].is_number_unsigned());
  EXPECT_TRUE((*numbers)[1].is_number_integer() && !(*numbers)[1].is_number_unsigned());
  EXPECT_TRUE((*numbers)[2].is_number_float());
  EXPECT_TRUE((*numbers)[3].is_number_float());
}

// Writes down every event, so that two reads can be compared.
class EventLog final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // One line per event, e.g. "[1]" logs "[", "u1" and "]" on three lines.
  std::string log;

  bool null() override { return add("null"); }
  bool boolean(bool value) override { return add(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return add("i" + std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add("u" + std::to_string(value)); }
  // A float is logged by its source text, so 7.0 and 7e0 give different lines.
  bool number_float(number_float_t, const string_t& text) override { return add("f" + text); }
  bool string(string_t& value) override { return add("s" + value); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& value) override { return add("k" + value); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  // Returning false stops the read at the first error; read_all takes the message from the result
  // of read_json_events.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Returns true so the read goes on after each event.
  bool add(const std::string& event) {
    log += event + "\n";
    return true;
  }
};

// The events and the outcome of reading `bytes`, whole or in pieces.
std::string read_all(std::string_view bytes, std::size_t piece = 0) {
  // With piece 0 the whole view is read at once; otherwise BytePieces hands it over `piece` bytes
  // at a time. Events come first and the outcome last, so one comparison covers both.
  EventLog events;
  test::BytePieces pieces(bytes, piece);
  const auto read = piece == 0 ? read_json_events(bytes, events) : read_json_events(pieces, events);
  return events.log + (read ? "accepted" : read.error());
}

TEST(JsonDocument, ReadsADocumentInPiecesAsItReadsItWhole) {
  std::vector<std::string> documents;
  for (const auto& c : fault_cases()) documents.push_back(c.bytes);
  for (const auto& c : well_formed_cases()) documents.push_back(c.bytes);
  for (const auto& bytes : documents) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
    const auto whole = read_all(bytes);
    // Chunks of 1 to 7 bytes split escapes, numbers and multi-byte UTF-8 sequences; 4096-byte
    // chunks split only the 65001-byte broken token.
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) EXPECT_EQ(read_all(bytes, piece), whole) << piece;
  }
}

TEST(JsonDocument, WritesCompactlyAndRefusesValuesTooDeep) {
  // Exactly kMaxJsonDepth levels are still written.
  EXPECT_EQ(dump_json_document(nested_value(kMaxJsonDepth)).value(), nested(kMaxJsonDepth));
  // The keys come out sorted, and the invalid byte \xFF is written as U+FFFD (EF BF BD) instead of
  // failing.
  EXPECT_EQ(dump_json_document(nlohmann::json{{"b", 1}, {"a", "\xFF"}}).value(),
            "{\"a\":\"\xEF\xBF\xBD\",\"b\":1}");
  const auto too_deep = dump_json_document(nested_value(kMaxJsonDepth + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "nesting too deep");
  // An object around the arrays adds to the depth, and 100000 levels are refused, not written.
  EXPECT_FALSE(dump_json_document({{"list", nested_value(100000)}}));
}

}  // namespace
}  // namespace ew

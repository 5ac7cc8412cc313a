#include "core/json_document.h"

#include <array>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace ew {
namespace {

// The document's bytes for the reader, one at a time, pulled from the source piece by piece. It
// remembers where the last byte the reader looked at lies, so that a fault the reader does not
// place itself (nesting too deep, a refusal, a NUL byte it took for the end) can be, and what the
// first three bytes were.
class ByteStream {
 public:
  explicit ByteStream(ByteSource& source) : source_(source), piece_(source.next()) {}

  bool at_end() const { return piece_.empty(); }

  char look() {
    last_ = piece_[at_];
    last_line_ = line_;
    last_column_ = offset_ - line_start_ + 1;
    return last_;
  }

  void advance() {
    const char byte = piece_[at_];
    if (offset_ < start_.size()) start_[offset_] = byte;
    if (byte == '\n') {
      ++line_;
      line_start_ = offset_ + 1;
    }
    ++offset_;
    if (++at_ == piece_.size()) {
      piece_ = source_.next();
      at_ = 0;
    }
  }

  std::size_t last_line() const { return last_line_; }
  std::size_t last_column() const { return last_column_; }
  bool last_was_nul() const { return offset_ > 0 && last_ == '\0'; }
  bool began_with_byte_order_mark() const {
    return offset_ >= start_.size() && std::string_view(start_.data(), start_.size()) == "\xEF\xBB\xBF";
  }

 private:
  ByteSource& source_;
  std::string_view piece_;
  std::size_t at_ = 0;
  std::size_t offset_ = 0;  // of the byte at at_ in the whole document
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  char last_ = 0;
  std::size_t last_line_ = 1;  // of the last byte looked at: line 1 column 1 before any
  std::size_t last_column_ = 1;
  std::array<char, 3> start_{};
};

// The reader's iterator over a ByteStream; one made without a stream is the end.
class StreamByte {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  StreamByte() = default;
  explicit StreamByte(ByteStream* stream) : stream_(stream) {}

  char operator*() const { return stream_->look(); }
  StreamByte& operator++() {
    stream_->advance();
    return *this;
  }
  StreamByte operator++(int) {
    StreamByte before = *this;
    stream_->advance();
    return before;
  }
  bool operator==(const StreamByte& other) const { return ended() == other.ended(); }

 private:
  bool ended() const { return stream_ == nullptr || stream_->at_end(); }
  ByteStream* stream_ = nullptr;
};

std::string place(std::string_view what, std::size_t line, std::size_t column) {
  return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where the stream's last byte looked at lies.
std::string place_of_last(std::string_view what, const ByteStream& stream) {
  return place(what, stream.last_line(), stream.last_column());
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing
// value - invalid literal; last read: 'x'": keeps what went wrong, never what was read.
std::string fault_text(const nlohmann::detail::position_t& at, const nlohmann::detail::exception& error) {
  const std::string message = error.what();
  const std::size_t line = at.lines_read + 1;
  const std::size_t column = at.chars_read_current_line;
  std::string what = "invalid JSON";
  const std::string lead = " at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  if (const auto found = message.find(lead); found != std::string::npos) {
    what = message.substr(found + lead.size());
    what = what.substr(0, what.find("; last read: "));
  } else if (message.find("number overflow") != std::string::npos) {
    what = "number overflow";
  }
  return place(what, line, column);
}

// Passes every event on, bounds the nesting and keeps the first fault as text.
class BoundedReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit BoundedReader(nlohmann::json_sax<nlohmann::json>& inner) : inner_(inner) {}

  std::optional<std::string> fault;
  bool too_deep = false;

  bool null() { return inner_.null(); }
  bool boolean(bool value) { return inner_.boolean(value); }
  bool number_integer(number_integer_t value) { return inner_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return inner_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return inner_.number_float(value, text); }
  bool string(string_t& value) { return inner_.string(value); }
  static bool binary(binary_t&) { return false; }
  bool start_object(std::size_t elements) { return deeper() && inner_.start_object(elements); }
  bool key(string_t& value) { return inner_.key(value); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t elements) { return deeper() && inner_.start_array(elements); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  static bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Chosen over the one above whenever the reader passes its full position.
  bool parse_error(const nlohmann::detail::position_t& at, const std::string&,
                   const nlohmann::detail::exception& error) {
    fault = fault_text(at, error);
    return false;
  }

 private:
  bool deeper() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }

  nlohmann::json_sax<nlohmann::json>& inner_;
  std::size_t depth_ = 0;
};

// Builds the value from the events, as the library's own reader does.
class DocumentBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  nlohmann::json root;

  bool null() override { return put(nullptr) != nullptr; }
  bool boolean(bool value) override { return put(value) != nullptr; }
  bool number_integer(number_integer_t value) override { return put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return put(value) != nullptr; }
  bool string(string_t& value) override { return put(std::move(value)) != nullptr; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  nlohmann::json* put(nlohmann::json&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    nlohmann::json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A key given twice keeps its last value, as the library's own reader does.
    nlohmann::json& member = parent[key_];
    member = std::move(value);
    return &member;
  }

  bool open(nlohmann::json&& container) {
    open_.push_back(put(std::move(container)));
    return true;
  }

  std::vector<nlohmann::json*> open_;
  std::string key_;
};

}  // namespace

Result<void, std::string> read_json_events(std::string_view bytes,
                                           nlohmann::json_sax<nlohmann::json>& handler) {
  WholeDocument document(bytes);
  return read_json_events(document, handler);
}

Result<void, std::string> read_json_events(ByteSource& source, nlohmann::json_sax<nlohmann::json>& handler) {
  BoundedReader reader(handler);
  ByteStream stream(source);
  try {
    const bool accepted = nlohmann::json::sax_parse(StreamByte(&stream), StreamByte(), &reader,
                                                    nlohmann::json::input_format_t::json, true);
    // The reader skips a byte-order mark silently; a JSON text must not start with one.
    if (stream.began_with_byte_order_mark()) return fail(place("byte order mark", 1, 1));
    if (reader.fault) return fail(std::move(*reader.fault));
    if (reader.too_deep) return fail(place_of_last("nesting too deep", stream));
    if (!accepted) return fail(place_of_last("refused", stream));
  } catch (const std::bad_alloc&) {
    return fail(place_of_last("out of memory", stream));
  } catch (const std::exception&) {
    return fail(place_of_last("invalid JSON", stream));
  }
  // The reader takes a NUL byte for the end of the text; nothing but white space may follow the value.
  if (stream.last_was_nul()) {
    return fail(place_of_last("syntax error while parsing value - unexpected NUL byte; expected end of input",
                              stream));
  }
  return {};
}

Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes) {
  DocumentBuilder builder;
  auto read = read_json_events(bytes, builder);
  if (!read) return fail(std::move(read).error());
  return std::move(builder.root);
}

Result<std::string, std::string> dump_json_document(const nlohmann::json& value) {
  // The writer recurses once per level: measure first, without recursing.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (depth > kMaxJsonDepth) return fail(std::string("nesting too deep"));
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
}

}  // namespace ew

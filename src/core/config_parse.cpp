#include "core/config_parse.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/json_document.h"

namespace ew {
namespace {

enum class Field {
  install_dir,
  installed_build,
  channel,
  installed_channel,
  close_on_launch,
  session,
  name,
  email,
  email_known,
  email_asked,
  declined,
  scan_done,
  files,
  count
};

constexpr std::array<std::string_view, static_cast<std::size_t>(Field::count)> kFieldNames = {
    "install_dir", "installed_build", "channel",     "installed_channel", "close_on_launch", "session",
    "name",        "email",           "email_known", "email_asked",       "declined",        "scan_done",
    "files"};

// Reads the record straight from the parser's events, so that duplicate keys, integer versus
// float and nesting depth can be judged exactly. Any rule broken stops the parse.
class ConfigReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // `unpaired` grows as the document is read, always ahead of the strings the reader has reached.
  explicit ConfigReader(const std::vector<std::size_t>& unpaired) : unpaired_(unpaired) {}

  Config config;

  bool null() override { return where() == Place::ignored; }
  bool number_float(number_float_t, const string_t&) override { return where() == Place::ignored; }
  bool binary(binary_t&) override { return false; }

  bool boolean(bool value) override {
    const Place place = where();
    if (place != Place::field) return place == Place::ignored;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): where() is field only while one is open
    switch (*field_) {
      case Field::close_on_launch: config.close_on_launch = value; break;
      case Field::email_known: config.email_known = value; break;
      case Field::email_asked: config.email_asked = value; break;
      case Field::scan_done: config.scan_done = value; break;
      default: return false;
    }
    return field_done();
  }

  bool number_integer(number_integer_t value) override {
    if (value >= 0) return number_unsigned(static_cast<std::uint64_t>(value));
    const Place place = where();
    if (place != Place::field) return place == Place::ignored;
    if (field_ != Field::installed_build) return false;
    config.installed_build = value;
    return field_done();
  }

  bool number_unsigned(number_unsigned_t value) override {
    const Place place = where();
    if (place == Place::entry_value) {
      if (entry_values_++ != 1) return false;
      files_.back().size = value;
      return true;
    }
    if (place != Place::field) return place == Place::ignored;
    if (field_ != Field::installed_build ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    config.installed_build = static_cast<std::int64_t>(value);
    return field_done();
  }

  bool string(string_t& value) override {
    if (next_string_unpaired() && where() != Place::ignored) return false;
    switch (where()) {
      case Place::entry_value: return entry_string(value);
      case Place::list_item:
        if (list_ != Field::declined) return false;
        config.declined.push_back(std::move(value));
        return true;
      case Place::field: break;
      case Place::ignored: return true;
      default: return false;
    }
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): where() is field only while one is open
    switch (*field_) {
      case Field::install_dir: config.install_dir = std::move(value); break;
      case Field::channel: config.channel = std::move(value); break;
      case Field::installed_channel: config.installed_channel = std::move(value); break;
      case Field::session: config.session = std::move(value); break;
      case Field::name: config.name = std::move(value); break;
      case Field::email: config.email = std::move(value); break;
      default: return false;
    }
    return field_done();
  }

  bool start_object(std::size_t) override {
    const Place place = where();
    ++depth_;
    return place == Place::root || place == Place::ignored;
  }

  bool end_object() override {
    --depth_;
    return true;
  }

  bool key(string_t& key) override {
    if (next_string_unpaired() && depth_ == 1) return false;
    if (depth_ != 1) return true;
    field_.reset();
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (kFieldNames[i] != key) continue;
      if (seen_[i]) return false;
      seen_[i] = true;
      field_ = static_cast<Field>(i);
    }
    return true;
  }

  bool start_array(std::size_t) override {
    switch (where()) {
      case Place::field:
        if (field_ != Field::declined && field_ != Field::files) return false;
        list_ = field_;
        break;
      case Place::list_item:
        if (list_ != Field::files) return false;
        files_.emplace_back();
        entry_values_ = 0;
        break;
      case Place::ignored: break;
      default: return false;  // the document must be an object; entries hold no arrays
    }
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    if (list_ == Field::files && depth_ == 2) return entry_values_ == 3;
    if (list_ && depth_ == 1) {
      if (list_ == Field::files) config.files = std::move(files_);
      list_.reset();
      return field_done();
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Where the next value stands.
  enum class Place { root, field, list_item, entry_value, ignored, invalid };

  Place where() const {
    if (depth_ == 0) return Place::root;
    if (list_) {
      if (depth_ == 2) return Place::list_item;
      if (depth_ == 3 && list_ == Field::files) return Place::entry_value;
      return Place::invalid;
    }
    if (depth_ == 1 && field_) return Place::field;
    return Place::ignored;
  }

  // Whether the string now read held an escaped surrogate without its pair.
  bool next_string_unpaired() { return std::ranges::binary_search(unpaired_, strings_++); }

  bool field_done() {
    field_.reset();
    return true;
  }

  bool entry_string(std::string& value) {
    auto& entry = files_.back();
    switch (entry_values_++) {
      case 0: entry.path = std::move(value); return true;
      case 2: entry.sha256 = std::move(value); return true;
      default: return false;
    }
  }

  std::size_t depth_ = 0;
  std::optional<Field> field_;
  std::optional<Field> list_;
  std::size_t entry_values_ = 0;
  std::vector<FileEntry> files_;  // the record's list while it is read
  std::array<bool, kFieldNames.size()> seen_{};
  const std::vector<std::size_t>& unpaired_;
  std::size_t strings_ = 0;
};

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The reader refuses an escaped surrogate without its pair wherever it stands, but a value read
// over only has to be well-formed. Each such escape becomes "\uFFFD" as the bytes pass (same
// length, so places in error texts hold) and the numbers of the strings that held one, counted in
// document order, are noted so that the record's keys and fields can still be refused for it.
class SurrogateMarking final : public ByteSource {
 public:
  SurrogateMarking(ByteSource& inner, std::vector<std::size_t>& unpaired)
      : inner_(inner), unpaired_(unpaired) {}

  std::string_view next() override {
    held_.erase(0, given_);
    at_ -= given_;
    given_ = 0;
    while (!ended_) {
      const auto piece = inner_.next();
      ended_ = piece.empty();
      held_.append(piece);
      // An escape and the one that may pair with it are judged whole: wait for their bytes.
      while (at_ < held_.size() && (ended_ || at_ + kPairSize <= held_.size())) step();
      if (at_ > 0) break;
    }
    given_ = std::min(at_, held_.size());
    return std::string_view(held_).substr(0, given_);
  }

 private:
  static constexpr std::size_t kPairSize = 12;  // "\uD83D\uDE00"

  // Judges the byte at at_ and moves past it, or past the escape it begins.
  void step() {
    const char c = held_[at_];
    if (!in_string_) {
      in_string_ = c == '"';
      ++at_;
      return;
    }
    if (c == '"') {
      in_string_ = false;
      ++strings_;
      ++at_;
      return;
    }
    if (c != '\\') {
      ++at_;
      return;
    }
    const int unit = escaped_unit(held_, at_);
    if (unit < 0) {
      at_ += 2;  // the escaped character
      return;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(held_, at_ + 6))) {
      at_ += kPairSize;
      return;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      held_.replace(at_ + 2, 4, "FFFD");
      if (unpaired_.empty() || unpaired_.back() != strings_) unpaired_.push_back(strings_);
    }
    at_ += 6;
  }

  ByteSource& inner_;
  std::vector<std::size_t>& unpaired_;
  std::string held_;  // taken from inner_ and not yet given, but for the given_ bytes at its front
  std::size_t given_ = 0;
  std::size_t at_ = 0;  // the next byte to judge; all before it are ready
  bool ended_ = false;
  bool in_string_ = false;
  std::size_t strings_ = 0;
};

}  // namespace

std::optional<Config> parse_config(ByteSource& source) {
  std::vector<std::size_t> unpaired;
  SurrogateMarking marked(source, unpaired);
  ConfigReader reader(unpaired);
  if (!read_json_events(marked, reader)) return std::nullopt;
  return std::move(reader.config);
}

std::optional<Config> parse_config(std::string_view bytes) {
  WholeDocument whole(bytes);
  return parse_config(whole);
}

}  // namespace ew

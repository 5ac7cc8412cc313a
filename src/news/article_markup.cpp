/*
 * Parses an article body written in a small line markup into blocks. split_lines turns each CR LF
 * into a line feed and cuts the text into lines that view a buffer the caller keeps alive.
 * MarkupReader then takes each line in order and returns the first line fault. A blank line,
 * heading, item or picture line closes the running paragraph. After the last line the open
 * paragraph is flushed and emphasis pairing is checked per block. So a '*' pair may span several
 * lines of one paragraph but never two blocks.
 */
#include "news/article_markup.h"

#include <optional>

#include "core/white_space.h"
#include "net/net_url.h"

namespace ew {
namespace {

constexpr std::string_view kPictureFault = ": an image is ![alt](url) from our host alone on its line";

struct LineMarker {
  std::string_view marker;
  const char* kind;
};
// In the order they are told apart: "## " before "# ".
constexpr LineMarker kLineMarkers[] = {{"## ", "sub"}, {"# ", "heading"}, {"- ", "item"}};

// Line feeds split lines after every CR LF pair became one line feed; a lone CR stays.
std::vector<std::string_view> split_lines(std::string_view body, std::string& joined) {
  joined.clear();
  joined.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    // "a\r\nb" becomes "a\nb"; a CR is dropped only when a line feed follows it.
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    joined += body[i];
  }
  std::vector<std::string_view> lines;
  std::string_view rest = joined;
  for (;;) {
    const auto end = rest.find('\n');
    // substr with npos takes the rest, so the last piece is always pushed: an empty body gives one
    // empty line, and a body ending in a line feed gives a final empty line.
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// "![alt](address)" alone on the line, the address on the download host.
std::optional<MarkupBlock> picture_line(const ServiceConfig& service, std::string_view line) {
  if (!line.starts_with("![")) return std::nullopt;
  const std::string_view rest = line.substr(2);
  const auto split = rest.find("](");
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view alt = rest.substr(0, split);
  std::string_view tail = rest.substr(split + 2);
  // The closing ')' must be the line's last byte, so "![a](u) x" is refused.
  if (tail.empty() || tail.back() != ')') return std::nullopt;
  tail.remove_suffix(1);
  // Alt text may be empty but may hold no ']'; the address may hold neither white space nor a
  // second ')'.
  if (alt.find(']') != std::string_view::npos) return std::nullopt;
  if (holds_white_space(tail) || tail.find(')') != std::string_view::npos) return std::nullopt;
  if (!is_download_url(service, tail)) return std::nullopt;
  return MarkupBlock{"image", std::string(alt), std::string(tail)};
}

// "**" pairs counted left to right without overlap, then the single '*' left over.
bool emphasis_is_paired(std::string_view text) {
  std::size_t doubles = 0;
  std::size_t singles = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '*') continue;
    // A '*' followed by another is taken with it as one double. For example "***" counts one
    // double and then one single, so it is unpaired, while "**a**" gives two doubles and passes.
    if (i + 1 < text.size() && text[i + 1] == '*') {
      ++doubles;
      ++i;
    } else {
      ++singles;
    }
  }
  return doubles % 2 == 0 && singles % 2 == 0;
}

class MarkupReader {
 public:
  explicit MarkupReader(const ServiceConfig& service) : service_(service) {}

  // Nothing when the line fits the markup, else its fault text.
  std::optional<std::string> read_line(std::size_t number, std::string_view raw) {
    // Trailing white space goes first, so a line of only spaces counts as blank and ends a
    // paragraph.
    const std::string_view line = trim_white_space_end(raw);
    const auto fault = [number](std::string_view what) {
      return "line " + std::to_string(number) + std::string(what);
    };
    if (!no_angle_brackets(line)) return fault(": no < or >");
    if (line.empty()) {
      flush_paragraph();
      return std::nullopt;
    }
    if (line.find('`') != std::string_view::npos) return fault(": no backticks");
    // Markers are tried in table order; the marker text is trimmed on both sides and the address
    // is left empty.
    for (const auto& [marker, kind] : kLineMarkers) {
      if (!line.starts_with(marker)) continue;
      flush_paragraph();
      blocks_.push_back(MarkupBlock{kind, std::string(trim_white_space(line.substr(marker.size()))), {}});
      return std::nullopt;
    }
    // A line starting with '!' must be a whole picture line; it never falls back to paragraph
    // text.
    if (line.starts_with('!')) {
      auto picture = picture_line(service_, line);
      if (!picture) return fault(kPictureFault);
      flush_paragraph();
      blocks_.push_back(std::move(*picture));
      return std::nullopt;
    }
    // Refuses a '#' line fitting neither marker, such as "#x" or "### x", and any "](" outside a
    // picture line.
    if (line.starts_with('#') || line.find("](") != std::string_view::npos) {
      return fault(": only # and ## headings");
    }
    // Consecutive text lines join with one space, and each line loses its leading white space
    // first.
    if (!paragraph_.empty()) paragraph_ += ' ';
    paragraph_ += trim_white_space_start(line);
    return std::nullopt;
  }

  void flush_paragraph() {
    if (paragraph_.empty()) return;
    // clear() after the move leaves paragraph_ empty whatever state the moved-from string is in.
    blocks_.push_back(MarkupBlock{"para", std::move(paragraph_), {}});
    paragraph_.clear();
  }

  // Moves the blocks out; a paragraph still open is not included unless flush_paragraph ran first.
  std::vector<MarkupBlock> take_blocks() { return std::move(blocks_); }

 private:
  const ServiceConfig& service_;
  std::string paragraph_;
  std::vector<MarkupBlock> blocks_;
};

}  // namespace

bool no_angle_brackets(std::string_view text) { return text.find_first_of("<>") == std::string_view::npos; }

Result<std::vector<MarkupBlock>, std::string> parse_article_markup(const ServiceConfig& service,
                                                                   std::string_view body) {
  std::string joined;
  const auto lines = split_lines(body, joined);
  MarkupReader reader(service);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are numbered from 1, and the first fault stops the parse before any later line is
    // read.
    if (auto fault = reader.read_line(i + 1, lines[i])) return fail(std::move(*fault));
  }
  reader.flush_paragraph();
  auto blocks = reader.take_blocks();
  // Emphasis is checked only once all lines have passed, so its fault is reported only when no
  // line fault exists.
  for (const auto& block : blocks) {
    if (!emphasis_is_paired(block.text)) return fail("unclosed * in: " + block.text);
  }
  return blocks;
}

}  // namespace ew

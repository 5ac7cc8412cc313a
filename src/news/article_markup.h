#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/service_config.h"
#include "platform/result.h"

namespace ew {

// One block of an article body: kind "heading", "sub", "item", "image" or "para". For "image" the
// text is the alternative text and `address` the picture's URL; empty for every other kind.
struct MarkupBlock {
  std::string kind;
  std::string text;
  std::string address;
  bool operator==(const MarkupBlock&) const = default;
};

// True when the text holds neither '<' nor '>'.
bool no_angle_brackets(std::string_view text);

// The blocks of an article body in its line markup, or the text of the first fault: a line fault
// ("line {}: ...") on the lowest-numbered faulty line, else an unpaired emphasis marker.
Result<std::vector<MarkupBlock>, std::string> parse_article_markup(const ServiceConfig& service,
                                                                   std::string_view body);

}  // namespace ew

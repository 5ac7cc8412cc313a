#include "net/http_sink.h"

namespace ew {

bool BodySink::take_status(std::uint16_t status) {
  status_ = status;
  refused_ = !accept_(status);
  return !refused_ && open();
}

bool BodySink::take_chunk(std::string_view chunk) {
  if (chunk.size() > max_len_ - kept_) {
    too_big_ = true;
    return false;
  }
  if (!keep(chunk)) return false;
  kept_ += chunk.size();
  return true;
}

bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

bool BufferSink::keep(std::string_view chunk) {
  body_.append(chunk);
  return true;
}

bool FileSink::open() {
  auto file = platform::create_file(path_, mode_);
  if (!file) {
    write_failure_ = file.error();
    return false;
  }
  file_ = std::move(file).value();
  return true;
}

bool FileSink::keep(std::string_view chunk) {
  hash_.update(chunk);
  if (const auto error = platform::write_all(file_, chunk)) {
    write_failure_ = error;
    return false;
  }
  if (written_) written_(chunk.size());
  return true;
}

}  // namespace ew

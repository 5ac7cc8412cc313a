/*
 * BodySink records in stop_ why it stopped a transfer. The client calls take_status and
 * take_chunk, and subclasses store the body through open and keep. Each stop returns false so the
 * client ends the transfer, and outcome merges that stop with the client's answer.
 */
#include "net/http_sink.h"

namespace ew {

bool BodySink::take_status(std::uint16_t status) {
  // The status is kept even when refused, so a refused outcome still reports it.
  stop_.status = status;
  if (!accept_(status)) {
    stop_.kind = TransferOutcome::Kind::refused;
    return false;
  }
  return open();
}

bool BodySink::take_chunk(std::string_view chunk) {
  // Written as max_len_ - kept_ so no sum can overflow, since kept_ never passes max_len_. With a
  // cap of 10 and 8 kept, a 3-byte chunk stops as too_big.
  if (chunk.size() > max_len_ - kept_) {
    stop_.kind = TransferOutcome::Kind::too_big;
    return false;
  }
  if (!keep(chunk)) return false;
  kept_ += chunk.size();
  return true;
}

bool BodySink::stop_writing(std::error_code error) {
  stop_.kind = TransferOutcome::Kind::write_failed;
  stop_.write_error = error;
  return false;
}

TransferOutcome BodySink::outcome(std::optional<ClientFailure> client_failure) const {
  TransferOutcome end = stop_;
  // The sink's own stop wins; a client failure turns only a complete outcome into broken.
  if (end.kind == TransferOutcome::Kind::complete && client_failure) {
    end.kind = TransferOutcome::Kind::broken;
    end.failure = std::move(*client_failure);
  }
  return end;
}

bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

bool BufferSink::keep(std::string_view chunk) {
  body_.append(chunk);
  return true;
}

bool FileSink::open() {
  auto file = platform::create_file(path_, mode_);
  if (!file) return stop_writing(file.error());
  file_ = std::move(file).value();
  return true;
}

bool FileSink::keep(std::string_view chunk) {
  // Hashed before the write, so the digest includes a chunk whose write then fails.
  hash_.update(chunk);
  if (const auto error = platform::write_all(file_, chunk)) return stop_writing(error);
  // Each chunk's length is reported only after write_all succeeded.
  if (written_) written_(chunk.size());
  return true;
}

}  // namespace ew

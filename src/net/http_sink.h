#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/sha256.h"
#include "net/net_error.h"
#include "platform/file_handle.h"

namespace ew {

// How one transfer into a sink ended. The sink stops a transfer for one reason at most, and a
// client that the sink stopped reports no failure, so exactly one kind holds.
struct TransferOutcome {
  enum class Kind {
    complete,      // an accepted status and the whole body within the cap
    refused,       // the status was not accepted, so the body was not read
    too_big,       // a chunk would have carried the body past the cap; it was not kept
    write_failed,  // the sink's file could not be created or written
    broken,        // the client failed: no answer, or the body broke off
  };
  Kind kind = Kind::complete;
  std::uint16_t status = 0;     // the final status; 0 when none arrived
  std::error_code write_error;  // write_failed
  ClientFailure failure;        // broken
};

// Where the answer of one transfer goes while it arrives. The final status decides whether the
// body is read at all (the status is kept either way), and every chunk is held against a cap
// before it is kept, so an oversized body costs at most one chunk.
class BodySink {
 public:
  using StatusRule = bool (*)(std::uint16_t status);

  BodySink(StatusRule accept, std::uint64_t max_len) : accept_(accept), max_len_(max_len) {}
  virtual ~BodySink() = default;
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  // From the client: the final status after redirects; false drops the answer unread.
  bool take_status(std::uint16_t status);
  // From the client: one body chunk as it arrives; false stops the transfer.
  bool take_chunk(std::string_view chunk);

  // The end of the transfer, from the sink's own stop and what the client answered.
  TransferOutcome outcome(std::optional<ClientFailure> client_failure) const;

  std::uint64_t kept() const { return kept_; }

 protected:
  // After an accepted status; false stops the transfer.
  virtual bool open() { return true; }
  // A chunk within the cap; false stops the transfer.
  virtual bool keep(std::string_view chunk) = 0;
  // For open and keep: the file could not be created or written; stops the transfer.
  bool stop_writing(std::error_code error);

 private:
  StatusRule accept_;
  std::uint64_t max_len_;
  TransferOutcome stop_;  // complete while nothing stopped the transfer
  std::uint64_t kept_ = 0;
};

// 200 to 299.
bool is_success_status(std::uint16_t status);

// Holds the body in memory.
class BufferSink final : public BodySink {
 public:
  explicit BufferSink(std::uint64_t max_len, StatusRule accept = is_success_status)
      : BodySink(accept, max_len) {}

  std::string& body() { return body_; }

 private:
  bool keep(std::string_view chunk) override;
  std::string body_;
};

// Writes the body to a file created (or truncated) once a 2xx status arrived, hashing each chunk
// with SHA-256 on the way; `written` hears of each chunk once it is on disk.
class FileSink final : public BodySink {
 public:
  using Written = std::function<void(std::uint64_t length)>;

  FileSink(std::filesystem::path path, unsigned mode, std::uint64_t max_len, Written written = {})
      : BodySink(is_success_status, max_len),
        path_(std::move(path)),
        mode_(mode),
        written_(std::move(written)) {}

  // The SHA-256 of what was written; once, at the end.
  Digest digest() { return hash_.finish(); }
  // Closes the file, so that a failure only reported at close is not lost.
  std::error_code close() { return file_.close(); }

 private:
  bool open() override;
  bool keep(std::string_view chunk) override;

  std::filesystem::path path_;
  unsigned mode_;
  Written written_;
  platform::FileHandle file_;
  Sha256 hash_;
};

}  // namespace ew

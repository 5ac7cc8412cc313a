#pragma once

#include <curl/curl.h>

#include <string_view>

#include "net/net_error.h"

namespace ew {

// How far a transfer got when it failed: the final answer's head had arrived or not.
enum class TransferStage { before_head, body };

// The client failure for a curl result: the phrase of the stage that failed, " for url ({})",
// and whether a connection failure or a time-out caused it. Before the head, every failure of the
// exchange (a head that did not arrive or could not be read) is one of sending the request.
ClientFailure client_failure(CURLcode code, TransferStage stage, std::string_view url);

// The failure for a request URL the client refuses to send (not https).
ClientFailure builder_failure(std::string_view url);

// The failure for a redirect that is not followed: the 11th in a row, or a target that is not an
// https URL.
ClientFailure redirect_failure(std::string_view url);

}  // namespace ew

/*
 * Gets libzip's message for an error code and optional system error through a temporary
 * zip_error_t.
 */
#include "game/zip_error_text.h"

#include <zip.h>

namespace ew {

std::string zip_error_text(int code, std::error_code system) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, code, system.value());
  // Copied before zip_error_fini releases the error.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace ew

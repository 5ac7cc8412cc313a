#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_context.h"

namespace ew {

// Serves the embedded page files to every web view of the context under the page scheme.
// The configuration must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& app);

}  // namespace ew

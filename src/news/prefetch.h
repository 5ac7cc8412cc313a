#pragma once

#include <string>
#include <vector>

#include "core/service_config.h"

namespace ew {

// Fetches the articles one after another, each to its end before the next, so each one that
// succeeds lands in the news cache; every outcome is dropped.
void prefetch_articles(const ServiceConfig& service, const std::vector<std::string>& urls);

}  // namespace ew

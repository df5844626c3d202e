#pragma once

#include <string>

#include "pcd/pcf/items.h"

namespace talvo::pcf {

// The text of a payload's file. Empty when the payload's own subdomain has no key, for such a
// payload has no file. Reading the text gives everything back, except that in a value a carriage
// return becomes a line feed, and white space alone becomes nothing.
std::string serializeLayer(const Configuration& layer);

}  // namespace talvo::pcf

#pragma once

namespace talvo::bench {

// A Markdown table of what long use of the PCD service adds to the resident size and to the open
// descriptors.
void printMemoryUse();

}  // namespace talvo::bench

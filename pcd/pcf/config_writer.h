// What a commit does on the disk. Each function answers kOk once the change is flushed, and
// otherwise kWriteFailed. None follows a link at the file's name or opens anything but a regular
// file.
#pragma once

#include <string>
#include <string_view>

#include "pcd/pcf/result.h"

namespace talvo::pcf {

// Creates a payload's file, or replaces one that the caller may write, keeping its owner and mode.
// A failure leaves the whole old text or the whole new one.
PCFClientResult writeConfigText(const std::string& path, std::string_view text);

// Rewrites the mirror copy in place. Where no file is, there is nothing to do.
PCFClientResult writeMirrorCopy(const std::string& path, std::string_view text);

// Deletes the files of the configuration folder that are named for the payload, if any.
PCFClientResult deleteConfigFiles(const std::string& payloadCode);

}  // namespace talvo::pcf

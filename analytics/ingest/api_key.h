#pragma once

namespace talvo::qrm::analytics {

// The build's TALVO_ANALYTICS_API_KEY. It belongs in no log message.
extern const char* const apiKey;

}  // namespace talvo::qrm::analytics

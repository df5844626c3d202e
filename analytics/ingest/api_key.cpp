#include "analytics/ingest/api_key.h"

namespace talvo::qrm::analytics {

const char* const apiKey = TALVO_ANALYTICS_API_KEY;

}  // namespace talvo::qrm::analytics

#pragma once
// Local calendar time under the machine's zone rules.
#include "platform/Clock.h"

namespace platform {
// The UTC time of a local date and time under the machine's current zone rules (TZ honoured);
// false when the fields name no real local time: 30 February, a field out of range, an hour the
// clock skips. Day of week is ignored; milliseconds are kept.
bool LocalToSystemTimeUtc(const SystemTime& local, SystemTime& utc);
}  // namespace platform

#pragma once
// The service-status object for the user-interface program, preceded once by
// the names of the parameter files the version manager stored.
#include <optional>
#include <string>

class CKIVMMIVersion;
class IMMILink;

// Sends the pending file names (when every name is there; an empty one drops
// them), then {"KivVersion", "DeviceID", "ServiceType", "LocalStation"}, the
// first two only when both are known. 0 when the status was queued, else 5;
// names the link did not take stay pending.
int SendServiceStatusObjects(IMMILink& link, CKIVMMIVersion& version, const std::string& fileVersion,
                             std::optional<int> deviceId, int serviceType, int localStation);

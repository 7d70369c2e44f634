#pragma once
// What the version manager asks of the central proxy: fetching a file from
// the central FTP server and reporting the end of a parameter download.
#include <cstdint>
#include <string>

class IVersionCentralLink {
public:
    virtual ~IVersionCentralLink() = default;
    // Queues the fetch of `remotePath` into `localFolder`; 0 when queued. The
    // result comes back as the proxy's received-file status event.
    [[nodiscard]] virtual int FileDemand(const std::u16string& localFolder, const std::u16string& remotePath) = 0;
    // The completion of a central command (`command` 0 is INIEOD) with its code.
    virtual int SetCompletionResponse(std::int32_t command, std::int32_t code) = 0;
    // A status change whose record's first two fields are `kind` and `value` (kind 20: EODFAI).
    virtual int SetStatusChangeValue(std::int32_t kind, std::int32_t value) = 0;
};

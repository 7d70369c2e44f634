#pragma once
// What the central proxy asks of the file-transfer component (COM_FILE_COMP).
// Each call only queues: 0 queued, 2 for a missing, empty or unsafe path. The
// results come back as the component's RETURN_EVENTs (Peripherals/FileComContract.h).
#include <string>

class IFileTransfer {
public:
    virtual ~IFileTransfer() = default;
    [[nodiscard]] virtual int Put(const std::string& localFile, const std::string& remoteFolder) = 0;
    [[nodiscard]] virtual int Get(const std::string& remoteFile, const std::string& localFolder) = 0;
    [[nodiscard]] virtual int Dir(const std::string& searchPath) = 0;
};

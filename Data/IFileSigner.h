#pragma once
// Certifies and signs a completed file in place (the security agent).
#include <string>

class IFileSigner {
public:
    virtual ~IFileSigner() = default;
    // `path` is the file's Windows path; true when the file was signed.
    [[nodiscard]] virtual bool CertifyAndSignFile(const std::string& path) = 0;
};

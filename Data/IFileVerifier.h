#pragma once
// Checks a file's certificate and signature for the parameters component.
#include <cstdint>
#include <string>

class IFileVerifier {
public:
    virtual ~IFileVerifier() = default;
    // True when the check was queued; the verdict comes later as a return
    // event of the security agent carrying the file name.
    [[nodiscard]] virtual bool VerifyFileCertificateAndSignature(const std::string& fileName,
                                                                 const std::uint8_t* certificate,
                                                                 std::uint32_t certificateLength) = 0;
};

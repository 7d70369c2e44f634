#pragma once
// What the link with the central system asks of the security agent: the machine's
// certificate, the check of the central system's, and the signed challenge both ways.
#include <cstdint>
#include <span>
#include <vector>

// The machine's identity on the central link: its identity number (maintenance
// counter 809) and its machine identifier.
struct SMachineIdentity {
    std::int32_t mid = 0;
    std::int32_t did = 0;
};

// The four fields of a certificate.
struct SCertificateIds {
    std::uint32_t did2 = 0;
    std::uint32_t mid2 = 0;
    std::uint32_t did1 = 0;
    std::uint32_t mid1 = 0;
};

class ICentralAuthentication {
public:
    using Octets = std::vector<std::uint8_t>;
    virtual ~ICentralAuthentication() = default;
    // The 16 octets the machine sends: DID2, MID2 and DID1 unset, MID1 its identity number.
    virtual Octets GetEqpCertificate(const SMachineIdentity& own) = 0;
    // True when the central certificate is 16 octets, DID2 and MID2 unset, DID1 and MID1 the
    // machine's; `ids` gets its fields whenever it has 16 octets.
    virtual bool CheckSpsCertificate(std::span<const std::uint8_t> certificate, const SMachineIdentity& own,
                                     SCertificateIds& ids) = 0;
    // A fresh challenge of random octets; the previous one is forgotten.
    virtual Octets CreateEqpChallenge() = 0;
    // The central answer to the last challenge, which it uses up: AUTH_ACCEPTED and the MAC of
    // the central side octet, the challenge and the central certificate.
    virtual bool ProcessSPSResponse(std::span<const std::uint8_t> response,
                                    std::span<const std::uint8_t> spsCertificate) = 0;
    // The machine's answer to a central challenge: when `identityMatches`, AUTH_ACCEPTED and the MAC
    // of the equipment side octet, the challenge and `ownCertificate`; otherwise AUTH_REFUSED alone.
    virtual Octets ProcessSPSChallenge(std::span<const std::uint8_t> challenge,
                                       std::span<const std::uint8_t> ownCertificate, bool identityMatches) = 0;
};

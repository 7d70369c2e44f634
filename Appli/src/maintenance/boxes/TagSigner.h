#pragma once
// The security stamp of a 16-byte container tag: byte 15 signs bytes 0 to 14.
#include <cstdint>

class CSecurityAgentKIV;

class ITagSigner {
public:
    virtual ~ITagSigner() = default;
    // True when byte 15 now holds the stamp (or security is off).
    [[nodiscard]] virtual bool SignTag(std::uint8_t* tag) = 0;
    // True when byte 15 matches the stamp of the others (or security is off).
    [[nodiscard]] virtual bool CheckTag(const std::uint8_t* tag) = 0;
};

// Through a security agent; the process's own when none is given.
class CSecurityAgentTagSigner : public ITagSigner {
public:
    explicit CSecurityAgentTagSigner(CSecurityAgentKIV* agent = nullptr) : m_agent(agent) {}
    bool SignTag(std::uint8_t* tag) override;
    bool CheckTag(const std::uint8_t* tag) override;

private:
    CSecurityAgentKIV& Agent();
    CSecurityAgentKIV* m_agent;
};

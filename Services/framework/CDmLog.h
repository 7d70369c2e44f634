#pragma once
// The log tool of a driver library: one PRINTF line in the owning service's
// trace, naming the driver's source file and line.
#include "Services/Inta/IDMLog.h"

class CIntaOwnerLink;

class CDmLog final : public IDMLog {
public:
    static constexpr std::size_t kMaxPart = 2047;

    explicit CDmLog(CIntaOwnerLink& owner) : m_owner(owner) {}

    // 0 in every case.
    std::uint32_t Log(const std::string& package, const std::string& component, const std::string& key,
                      const std::string& text, const std::string& sourceFile, const std::int32_t* line,
                      const std::int32_t* value) override;

    // "<package>-<component> Key: <key> Log: <text>", each part cut to 2047 characters.
    static std::string Message(const std::string& package, const std::string& component, const std::string& key,
                               const std::string& text);

private:
    CIntaOwnerLink& m_owner;
};

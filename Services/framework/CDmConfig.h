#pragma once
// The configuration tool of a driver library: keys of the owning service's
// settings file "..\Data\Parameters\<component name>.ini", in the section the
// library names by its component text. A driver may not write the service's
// own keys ("DllPath", "EnableSimulationMode", "TraceLevel").
#include <string>

#include "kivtools/CIniFile.h"
#include "Services/Inta/IDMConfig.h"

class CIntaOwnerLink;

class CDmConfig final : public IDMConfig, public CIniFile {
public:
    static constexpr std::size_t kMaxName = 127;
    static constexpr const char* kAbsentText = "@@@@@";

    // `serviceSection` holds the service's own keys; empty: they are refused in every section.
    CDmConfig(std::string_view componentName, CIntaOwnerLink& owner, std::string serviceSection);

    std::uint32_t GetVarConfigReserved(const std::string& package, const std::string& component, const std::string& key,
                                       void* value) override;
    std::uint32_t GetVarConfigString(const std::string& package, const std::string& component, const std::string& key,
                                     std::string* value) override;
    std::uint32_t GetVarConfigInt(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t* value) override;
    std::uint32_t GetVarConfigBool(const std::string& package, const std::string& component, const std::string& key,
                                   bool* value) override;
    std::uint32_t SetVarConfigReserved(const std::string& package, const std::string& component, const std::string& key,
                                       const void* value) override;
    std::uint32_t SetVarConfigString(const std::string& package, const std::string& component, const std::string& key,
                                     const std::string& value) override;
    std::uint32_t SetVarConfigInt(const std::string& package, const std::string& component, const std::string& key,
                                  std::int32_t value) override;
    std::uint32_t SetVarConfigBool(const std::string& package, const std::string& component, const std::string& key,
                                   bool value) override;

private:
    // The key read as an integer; false when absent (or -1).
    bool ReadInt(const std::string& component, const std::string& key, int& value) const;
    // Traces the attempt; false (with a warning) for one of the service's own keys.
    bool MayWrite(const std::string& package, const std::string& component, const std::string& key,
                  const std::string& valueText);

    CIntaOwnerLink& m_owner;
    const std::string m_serviceSection;
};

#pragma once
// The host's configuration tool: keys of the service's settings file, in the
// section named by the component text (the package is not used). Reads give
// INTA_RESULT_NO_SUCH_KEY and leave the output as it was for an absent key;
// writes give it when the write fails or is refused.
#include <cstdint>
#include <string>

class IDMConfig {
public:
    // Not offered by the host: INTA_RESULT_NOT_IMPLEMENTED.
    virtual std::uint32_t GetVarConfigReserved(const std::string& package, const std::string& component,
                                               const std::string& key, void* value) = 0;
    virtual std::uint32_t GetVarConfigString(const std::string& package, const std::string& component,
                                             const std::string& key, std::string* value) = 0;
    virtual std::uint32_t GetVarConfigInt(const std::string& package, const std::string& component,
                                          const std::string& key, std::int32_t* value) = 0;
    virtual std::uint32_t GetVarConfigBool(const std::string& package, const std::string& component,
                                           const std::string& key, bool* value) = 0;
    // Not offered by the host: INTA_RESULT_NOT_IMPLEMENTED.
    virtual std::uint32_t SetVarConfigReserved(const std::string& package, const std::string& component,
                                               const std::string& key, const void* value) = 0;
    virtual std::uint32_t SetVarConfigString(const std::string& package, const std::string& component,
                                             const std::string& key, const std::string& value) = 0;
    virtual std::uint32_t SetVarConfigInt(const std::string& package, const std::string& component,
                                          const std::string& key, std::int32_t value) = 0;
    virtual std::uint32_t SetVarConfigBool(const std::string& package, const std::string& component,
                                           const std::string& key, bool value) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDMConfig() = default;
};

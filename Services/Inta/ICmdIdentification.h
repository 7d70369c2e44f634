#pragma once
// Fourth part of every peripheral: names and versions.
#include <cstdint>
#include <string>
#include <vector>

class ICmdIdentification {
public:
    virtual ~ICmdIdentification() = default;
    virtual std::uint32_t GetPeripheralName(std::string* name) = 0;
    virtual std::uint32_t GetPackageName(std::string* name) = 0;
    virtual std::uint32_t GetComponentName(std::string* name) = 0;
    // Appends the library's version texts to `versions`.
    virtual std::uint32_t GetVersions(std::vector<std::string>* versions) = 0;
    virtual std::uint32_t GetInterfaceVersion(std::string* version) = 0;
};

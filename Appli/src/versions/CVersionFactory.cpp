/*
 * Builds the version component and returns it as an owned component, with its two file checks
 * routed to the security agent singleton, which is looked up when a check runs, not when the
 * component is created.
 */
#include "Appli/src/versions/CVersionFactory.h"

#include <memory>

#include "Appli/src/versions/CVersion.h"
#include "securityagent/CSecurityAgentKIV.h"

ComponentPtr CVersionFactory::Create(std::int32_t) {
    SVersionOptions options;
    options.checkSignedFile = [](const std::string& path) {
        return CSecurityAgentKIV::GetInstance().CheckSignedFileNow(path);
    };
    options.checkPackage = [](const std::string& path, std::span<const std::uint8_t, 16> signature) {
        return CSecurityAgentKIV::GetInstance().CheckFileAgainstNow(path, signature);
    };
    return OwnedComponent(std::make_unique<CVersion>(VERSION_COMP, 0, std::move(options)));
}

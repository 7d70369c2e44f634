/*
 * Makes the application component under the requested id, gives it the factory's histories and
 * versions, and returns it as an owned component.
 */
#include "Appli/src/application/CApplicationFactory.h"

#include <memory>

#include "Appli/src/application/CApplication.h"

ComponentPtr CApplicationFactory::Create(std::int32_t componentId) {
    CApplication::Options options;
    options.histories = m_histories;
    options.versions = m_versions;
    return OwnedComponent(std::make_unique<CApplication>(static_cast<std::uint32_t>(componentId), std::move(options)));
}

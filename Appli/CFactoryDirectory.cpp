/*
 * Keeps factories in a vector searched linearly by exact key, so Keys returns registration order.
 * Both registration methods end in Add, which refuses a null factory or a taken key. Entries
 * registered as shared carry no owner, so Clear destroys only the owned factories and pointers
 * from Find to those end there.
 */
#include "Appli/CFactoryDirectory.h"

#include <algorithm>

bool CFactoryDirectory::Register(std::string key, std::unique_ptr<IComponentFactory> factory) {
    // Read before the move, since the evaluation order of the arguments is unspecified.
    IComponentFactory* const raw = factory.get();
    return Add(std::move(key), raw, std::move(factory));
}

bool CFactoryDirectory::RegisterShared(std::string key, IComponentFactory* factory) {
    return Add(std::move(key), factory, nullptr);
}

bool CFactoryDirectory::Add(std::string key, IComponentFactory* factory, std::unique_ptr<IComponentFactory> owned) {
    if (!factory || Find(key)) return false;
    m_entries.push_back({std::move(key), factory, std::move(owned)});
    return true;
}

IComponentFactory* CFactoryDirectory::Find(std::string_view key) const {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [key](const SEntry& entry) { return entry.key == key; });
    return it == m_entries.end() ? nullptr : it->factory;
}

std::vector<std::string> CFactoryDirectory::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const SEntry& entry : m_entries) keys.push_back(entry.key);
    return keys;
}

void CFactoryDirectory::Clear() { m_entries.clear(); }

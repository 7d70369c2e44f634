#pragma once
// The mode manager's factory directory: class-name key to the factory
// registered under it, in registration order.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KivBase/IComponentFactory.h"

class CFactoryDirectory {
public:
    // false (and the factory dropped) when the key is taken or the factory is null.
    bool Register(std::string key, std::unique_ptr<IComponentFactory> factory);
    // A factory owned elsewhere (a single instance that outlives the directory).
    bool RegisterShared(std::string key, IComponentFactory* factory);

    // Null when no factory is registered under the key (exact match).
    IComponentFactory* Find(std::string_view key) const;
    std::vector<std::string> Keys() const;
    void Clear();

private:
    struct SEntry {
        std::string key;
        IComponentFactory* factory;
        std::unique_ptr<IComponentFactory> owned;
    };
    bool Add(std::string key, IComponentFactory* factory, std::unique_ptr<IComponentFactory> owned);

    std::vector<SEntry> m_entries;
};

#pragma once
// The factory of the central proxy (key "CCentralProxy"); it makes one proxy at a time.
#include <cstdint>
#include <mutex>

#include "KivBase/IComponentFactory.h"

class CCentralProxyKIV;

class CCentralProxyFactoryKIV : public IComponentFactory {
public:
    explicit CCentralProxyFactoryKIV(std::int32_t interfaceVersion) : m_interfaceVersion(interfaceVersion) {}
    CCentralProxyFactoryKIV(const CCentralProxyFactoryKIV&) = delete;
    CCentralProxyFactoryKIV& operator=(const CCentralProxyFactoryKIV&) = delete;

    // A new proxy, owned by the caller, while none lives; else the living one, shared. The
    // factory outlives what it makes.
    ComponentPtr Create(std::int32_t componentId) override;

private:
    const std::int32_t m_interfaceVersion;
    std::mutex m_lock;
    CCentralProxyKIV* m_proxy = nullptr;
};

#pragma once
// The one factory of the central proxy (key "CCentralProxy"); it makes the one proxy.
#include <cstdint>

#include "KivBase/IComponentFactory.h"

class CCentralProxyKIV;

class CCentralProxyFactoryKIV : public IComponentFactory {
public:
    // The factory, made at the first call with the central interface version it is given.
    static CCentralProxyFactoryKIV* GetInstance(std::int32_t interfaceVersion);

    ~CCentralProxyFactoryKIV() override;
    CCentralProxyFactoryKIV(const CCentralProxyFactoryKIV&) = delete;
    CCentralProxyFactoryKIV& operator=(const CCentralProxyFactoryKIV&) = delete;

    // The proxy at the first call, owned by the caller; later calls hand the same one out as shared.
    ComponentPtr Create(std::int32_t componentId) override;

    // Called by the proxy as it goes.
    static void Forget(const CCentralProxyKIV* proxy);

private:
    explicit CCentralProxyFactoryKIV(std::int32_t interfaceVersion) : m_interfaceVersion(interfaceVersion) {}
    const std::int32_t m_interfaceVersion;
};

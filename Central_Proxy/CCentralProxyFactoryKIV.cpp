/*
 * Hands out the living proxy or makes a new one, whose callback clears the remembered pointer
 * under the same lock so that Create can start afresh.
 */
#include "Central_Proxy/CCentralProxyFactoryKIV.h"

#include <memory>

#include "Central_Proxy/CCentralProxyKIV.h"

ComponentPtr CCentralProxyFactoryKIV::Create(std::int32_t componentId) {
    std::lock_guard guard(m_lock);
    if (m_proxy) return SharedComponent(*m_proxy);
    auto proxy = std::make_unique<CCentralProxyKIV>(componentId, m_interfaceVersion, nullptr, [this] {
        std::lock_guard forget(m_lock);
        m_proxy = nullptr;
    });
    m_proxy = proxy.get();
    return OwnedComponent(std::move(proxy));
}

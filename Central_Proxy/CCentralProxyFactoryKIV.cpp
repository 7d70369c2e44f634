#include "Central_Proxy/CCentralProxyFactoryKIV.h"

#include <memory>
#include <mutex>

#include "Central_Proxy/CCentralProxyKIV.h"

namespace {

std::mutex g_lock;
CCentralProxyFactoryKIV* g_factory = nullptr;
CCentralProxyKIV* g_proxy = nullptr;

}  // namespace

CCentralProxyFactoryKIV* CCentralProxyFactoryKIV::GetInstance(std::int32_t interfaceVersion) {
    static std::unique_ptr<CCentralProxyFactoryKIV> owner;
    std::lock_guard guard(g_lock);
    if (!g_factory) {
        owner.reset(new CCentralProxyFactoryKIV(interfaceVersion));
        g_factory = owner.get();
    }
    return g_factory;
}

CCentralProxyFactoryKIV::~CCentralProxyFactoryKIV() {
    std::lock_guard guard(g_lock);
    if (g_factory == this) g_factory = nullptr;
}

ComponentPtr CCentralProxyFactoryKIV::Create(std::int32_t componentId) {
    std::lock_guard guard(g_lock);
    if (g_proxy) return SharedComponent(*g_proxy);
    auto proxy = std::make_unique<CCentralProxyKIV>(componentId, m_interfaceVersion);
    g_proxy = proxy.get();
    return OwnedComponent(std::move(proxy));
}

void CCentralProxyFactoryKIV::Forget(const CCentralProxyKIV* proxy) {
    std::lock_guard guard(g_lock);
    if (g_proxy == proxy) g_proxy = nullptr;
}

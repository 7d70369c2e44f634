#pragma once
// Factory of the "CLog" key: a new log component.
#include "KivBase/IComponentFactory.h"

class IFileSigner;

class CLogFactory : public IComponentFactory {
public:
    // The signer certifies and signs the closed files (the security agent).
    explicit CLogFactory(IFileSigner* signer = nullptr) : m_signer(signer) {}
    ComponentPtr Create(std::int32_t componentId) override;

private:
    IFileSigner* m_signer;
};

#pragma once
// Factory of the "CMMIFactory" key: the user-interface component.
#include "KivBase/IComponentFactory.h"

class ICheckoutHistory;

class CMMIFactory : public IComponentFactory {
public:
    // The component made shows `checkoutHistory` (none: an empty history).
    explicit CMMIFactory(const ICheckoutHistory* checkoutHistory = nullptr) : m_checkoutHistory(checkoutHistory) {}
    ComponentPtr Create(std::int32_t componentId) override;

private:
    const ICheckoutHistory* const m_checkoutHistory;
};

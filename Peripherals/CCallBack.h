#pragma once
// A call-back bound to one member of one owner.
#include <cstdint>

#include "kivtools/ICallBack.h"

template <typename TOwner>
class CCallBack : public ICallBack {
public:
    using Handler = void (TOwner::*)(std::int32_t code, void* data);

    CCallBack(TOwner* owner, Handler handler) : m_owner(owner), m_handler(handler) {}

    // Hands code and data to the member; whatever it throws stays here.
    void Call(std::int32_t code, void* data) override {
        if (m_owner == nullptr || m_handler == nullptr) return;
        try {
            (m_owner->*m_handler)(code, data);
        } catch (...) {
        }
    }

private:
    TOwner* m_owner;
    Handler m_handler;
};

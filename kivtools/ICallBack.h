#pragma once
// A call-back object with one operation: a kind code and the address of its data.
#include <cstdint>

class ICallBack {
public:
    virtual ~ICallBack() = default;
    virtual void Call(std::int32_t kind, void* data) = 0;
};

#pragma once
// Third part of every peripheral: tests.
#include <cstdint>

#include "Services/Inta/EIntaResult.h"

class ICmdTest {
public:
    virtual ~ICmdTest() = default;
    virtual std::uint32_t TestFunction(std::uint32_t test, std::uint32_t argument, std::uint32_t size) = 0;
    virtual std::uint32_t AutoTest() = 0;
    virtual std::uint32_t GetTestCount(std::uint32_t* count) = 0;
    virtual std::uint32_t CheckTestIndex(std::uint32_t index, std::uint32_t argument) = 0;
    // A test whose argument is a record of `size` bytes, read during the call.
    virtual std::uint32_t TestFunctionRecord(std::uint32_t /*test*/, const void* /*record*/, std::uint32_t /*size*/) {
        return INTA_RESULT_NOT_IMPLEMENTED;
    }
};

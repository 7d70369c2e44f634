#pragma once
// What tests (in the process that loaded libSimCash.so) use to steer the cash
// library stand-in and to see what it was asked. Reached through the export
// SimCashControl; every call is thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IDataManager;

// How the stand-in answers a request that comes back as an event.
enum class ESimAnswer {
    Now,    // on the caller's thread, before the call returns
    Later,  // from the library's event thread
    Never,
};

class ISimCashControl {
public:
    // Every call the library received, "Name(arg,arg)", in order.
    virtual std::vector<std::string> Calls() = 0;
    virtual void ClearCalls() = 0;
    // The next `times` calls of `operation` answer `result` (times < 0: every call).
    virtual void Script(const std::string& operation, std::uint32_t result, int times) = 0;
    // The event type of the completion of a queued command (1 success, 2 failure, 0 none: the
    // command is done but its report never comes).
    virtual void SetCompletion(const std::string& operation, std::uint32_t eventType) = 0;
    // How long a caller waits for the command thread to take a queued command (10000 ms).
    virtual void SetTakeTimeout(std::chrono::milliseconds timeout) = 0;
    // While held, the command thread takes nothing.
    virtual void HoldCommandThread(bool hold) = 0;

    // The instance made by the next CreateInstance: with or without the acceptor, and how many boxes (12).
    virtual void SetInstanceLayout(bool withAcceptor, int boxes) = 0;
    // Whether Lock confirms itself with EXEC_LOCK (Now) or not (Never).
    virtual void SetLockAnswer(ESimAnswer answer) = 0;
    // The answer (event 1805) to GetDoorsStatus, and its data block.
    virtual void SetDoorsAnswer(ESimAnswer answer, std::vector<std::uint8_t> data) = 0;
    // The answer (event 1611) to GetElementState, and its data block.
    virtual void SetElementStateAnswer(ESimAnswer answer, std::vector<std::uint8_t> data) = 0;
    virtual void SetRefundPossible(bool possible) = 0;
    // What SendGetVersionAll stores: coin module (16 bytes), recycler (4), bill dispenser (16).
    virtual void SetVersions(std::vector<std::uint8_t> chs, std::vector<std::uint8_t> bna,
                             std::vector<std::uint8_t> billDispenser) = 0;

    // Raises an automatic event of the peripheral on the library's event thread; returns once delivered.
    virtual void RaiseAutoEvent(std::uint32_t command, std::uint32_t event, std::vector<std::uint8_t> data) = 0;
    // Returns once every command and event handed to the library's threads so far has run.
    virtual void Drain() = 0;
    // Runs `call` with the host's data manager on the library's event thread; returns once done.
    virtual void RunWithDataManager(const std::function<void(IDataManager*)>& call) = 0;

protected:
    ~ISimCashControl() = default;
};

#define SIMCASH_EXPORT extern "C" __attribute__((visibility("default")))
SIMCASH_EXPORT ISimCashControl* SimCashControl();
using SimCashControlFn = ISimCashControl* (*)();
inline constexpr const char* kSimCashControlExport = "SimCashControl";

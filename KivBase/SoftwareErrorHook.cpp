/*
 * Keeps one process-wide error handler behind a mutex. Signalling copies the shared pointer under
 * the lock and calls through the copy, so a handler replaced meanwhile stays alive until its call
 * returns.
 */
#include "KivBase/SoftwareErrorHook.h"

#include <memory>
#include <mutex>

namespace {

struct HookState {
    std::mutex mutex;
    std::shared_ptr<const SoftwareErrorHandler> handler;
};

HookState& State() {
    static HookState state;
    return state;
}

}  // namespace

void SetSoftwareErrorHandler(SoftwareErrorHandler handler) {
    // An empty function becomes a null pointer, which SignalSoftwareError skips; calling an empty
    // std::function would throw.
    auto shared = handler ? std::make_shared<const SoftwareErrorHandler>(std::move(handler)) : nullptr;
    HookState& state = State();
    std::lock_guard guard(state.mutex);
    state.handler = std::move(shared);
}

void SignalSoftwareError(EComponentId component) {
    std::shared_ptr<const SoftwareErrorHandler> handler;
    {
        HookState& state = State();
        std::lock_guard guard(state.mutex);
        handler = state.handler;
    }
    // Called without the lock: the handler may post, trace or replace itself.
    if (handler) (*handler)(component);
}

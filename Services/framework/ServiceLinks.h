#pragma once
// What a service is given at construction: where it posts its events and
// subscribes, and the mode manager through which it finds its peers.
class IEventBus;
class IModeAccess;

struct SServiceLinks {
    IEventBus* events = nullptr;
    IModeAccess* mode = nullptr;

    // The program's dispatcher and the mode manager's process-wide link as they stand now: what the
    // factory passes, and the default of a service made outside it (tests, tools).
    static SServiceLinks Process();
};

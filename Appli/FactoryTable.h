#pragma once
// Registers the factory of every kind of component that exists in this build.
class CFactoryDirectory;
class CHistories;
class CVersionHandler;
class IModeAccess;

// What the mode manager gives the components it makes; a null one is given to none.
struct SFactoryLinks {
    // The mode manager the peripheral services find their peers through.
    IModeAccess* mode = nullptr;
    CHistories* histories = nullptr;
    CVersionHandler* versions = nullptr;
};

void RegisterComponentFactories(CFactoryDirectory& directory, const SFactoryLinks& links = {});

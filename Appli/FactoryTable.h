#pragma once
// Registers the factory of every kind of component that exists in this build.
class CFactoryDirectory;
class IModeAccess;

// `mode`: the mode manager the peripheral services find their peers through (null: none).
void RegisterComponentFactories(CFactoryDirectory& directory, IModeAccess* mode = nullptr);

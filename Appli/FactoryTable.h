#pragma once
// Registers the factory of every kind of component that exists in this build.
class CFactoryDirectory;

void RegisterComponentFactories(CFactoryDirectory& directory);

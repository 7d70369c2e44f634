#pragma once
// What the data-layer components ask of the mode manager: its component
// directory, the operating mode, the station and the voice-guidance language.
#include <cstdint>

#include "KivCore/ComponentIds.h"

class IComponent;

class IModeAccess {
public:
    virtual ~IModeAccess() = default;
    // Null when the component does not exist.
    virtual IComponent* GetComponent(EComponentId id) = 0;
    // The current EMode.
    virtual int GetCurrentMode() = 0;
    virtual int GetStationId() = 0;
    virtual int GetVGLanguage() = 0;
    virtual void WriteVGLanguageInRegistry(int language) = 0;
};

#pragma once
// The process-wide link to the mode manager, installed by the mode manager
// once it exists; until then the steps that need it are skipped.
class IModeAccess;

// Null clears the link. The object must outlive every use.
void SetModeAccess(IModeAccess* access);
IModeAccess* GetModeAccess();

#pragma once
// Shared fixtures of the data-layer component tests: context folders under
// the test's installation root and a stand-in for the mode manager.
#include <map>

#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "tests/support/TestRoot.h"

namespace datatest {

inline void UseContextFolders() {
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
}

class FakeModeAccess : public IModeAccess {
public:
    FakeModeAccess() { SetModeAccess(this); }
    ~FakeModeAccess() override { SetModeAccess(nullptr); }
    FakeModeAccess(const FakeModeAccess&) = delete;
    FakeModeAccess& operator=(const FakeModeAccess&) = delete;

    IComponent* GetComponent(EComponentId id) override {
        const auto found = components.find(id);
        return found == components.end() ? nullptr : found->second;
    }
    int GetCurrentMode() override { return mode; }
    int GetStationId() override { return stationId; }
    int GetVGLanguage() override { return vgLanguage; }
    void WriteVGLanguageInRegistry(int language) override {
        vgLanguage = language;
        ++vgWrites;
    }

    std::map<EComponentId, IComponent*> components;
    int mode = 0;
    int stationId = 1;
    int vgLanguage = 1;
    int vgWrites = 0;
};

}  // namespace datatest

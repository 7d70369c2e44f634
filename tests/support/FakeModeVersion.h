#pragma once
// A version component as the maintenance screens reach it: its agent download
// answers as the test says and its current versions are the test's records.
#include <span>
#include <vector>

#include "Appli/IModeNeighbours.h"
#include "KivCore/IComponent.h"

namespace testsupport {

class FakeModeVersion : public IComponent, public IModeVersion {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int CheckVersions() override { return 0; }
    void SetNewMode(EMode) override {}
    int DownloadEODbyAgent() override { return downloadAnswer; }
    void GetCurrentVersions(std::span<SVersionRecord, kVersionRecordCount> out, int& count) override {
        count = static_cast<int>(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) out[i] = records[i];
    }
    int downloadAnswer = 0;
    std::vector<SVersionRecord> records;
};

}  // namespace testsupport

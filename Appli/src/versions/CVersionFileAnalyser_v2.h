#pragma once
// The second catalogue reader: every operation does nothing.
#include "Appli/src/versions/IVersionFileAnalyser.h"

class CVersionFileAnalyser_v2 : public IVersionFileAnalyser {
public:
    CVersionFileAnalyser_v2() = default;
    int Activate() override { return 0; }
    [[nodiscard]] int LoadFileContent(const std::u16string&) override { return 0; }
    [[nodiscard]] int CheckFilePresence(const std::u16string&) override { return 0; }
};

#pragma once
// Shared fixtures of the data-layer component tests: context folders under
// the test's installation root and a stand-in for the mode manager.
#include <map>

#include "kivtools/CContextFile.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TestRoot.h"

namespace datatest {

inline void UseContextFolders() {
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
}

using FakeModeAccess = testsupport::FakeModeAccess;

}  // namespace datatest

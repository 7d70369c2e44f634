#pragma once
// The process-wide receiver of the context files' backup result: after a
// save, when the state changed (and on the first report), it is called with
// kind kBackupResultKind and the address of one byte, 1 when writing a backup
// copy failed (or none was written yet), 0 when the last one succeeded.
#include <cstdint>
#include <memory>

#include "kivtools/ICallBack.h"

inline constexpr std::int32_t kBackupResultKind = 1;

// Takes ownership; the one registered before is destroyed (once no report is
// running on it). None clears the registration. Returns 0.
int SetBackupCallBack(std::unique_ptr<ICallBack> callBack);

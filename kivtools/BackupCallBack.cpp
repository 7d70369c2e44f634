/*
 * Hands the receiver over to the registry, which reports backup results.
 */
#include "kivtools/BackupCallBack.h"

#include "kivtools/ContextFileRegistry.h"

int SetBackupCallBack(std::unique_ptr<ICallBack> callBack) {
    ContextFileRegistry::Instance().SetCallBack(std::move(callBack));
    return 0;
}

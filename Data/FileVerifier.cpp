/*
 * Holds one atomic pointer, so installing and reading it need no lock.
 */
#include "Data/FileVerifier.h"

#include <atomic>

namespace {
std::atomic<IFileVerifier*> g_fileVerifier{nullptr};
}

void SetFileVerifier(IFileVerifier* verifier) { g_fileVerifier.store(verifier); }

IFileVerifier* GetFileVerifier() { return g_fileVerifier.load(); }

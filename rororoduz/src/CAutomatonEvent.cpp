/*
 * Hands out zero-filled raw memory and takes it back; a request for zero bytes still yields a
 * block.
 */
#include "rororoduz/src/CAutomatonEvent.h"

#include <cstring>
#include <new>

void* CAutomatonEvent::AllocatePayload(std::size_t bytes) {
    void* block = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(block, 0, bytes);
    return block;
}

void CAutomatonEvent::FreePayload(void* block) { ::operator delete(block); }

/*
 * Builds a fresh CFileCom with default options whatever id is passed.
 */
#include "Peripherals/CFileComFactory.h"

#include <memory>

#include "Peripherals/CFileCom.h"

ComponentPtr CFileComFactory::Create(std::int32_t) { return OwnedComponent(std::make_unique<CFileCom>()); }

/*
 * Wraps the single dispatcher in a pointer whose deleter leaves it alone.
 */
#include "KivBase/CDispatcherFactory.h"

#include "KivBase/CDispatcher.h"

ComponentPtr CDispatcherFactory::Create(std::int32_t) { return SharedComponent(CDispatcher::GetInstance()); }

#include "KivBase/CDispatcherFactory.h"

#include "KivBase/CDispatcher.h"

IComponent* CDispatcherFactory::Create(std::int32_t) { return &CDispatcher::GetInstance(); }

/*
 * Builds the message component around a copy of the client factory, so Create can run repeatedly.
 */
#include "MsgCom/CMsgComFactory.h"

#include "MsgCom/CMsgCom_v2.h"

ComponentPtr CMsgComFactory::Create(std::int32_t componentId) {
    SMsgComOptions options;
    options.clientFactory = m_clientFactory;
    return OwnedComponent(std::make_unique<CMsgCom_v2>(static_cast<std::uint32_t>(componentId), std::move(options)));
}

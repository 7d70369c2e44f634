#pragma once
// Factory of the "CMsgCom" key: the message-communication component.
#include "KivBase/IComponentFactory.h"
#include "MsgCom/ICentralClient.h"

class CMsgComFactory : public IComponentFactory {
public:
    // `clientFactory` makes the CORBA client; none: the component registers with nothing.
    explicit CMsgComFactory(CentralClientFactory clientFactory = {}) : m_clientFactory(std::move(clientFactory)) {}
    ComponentPtr Create(std::int32_t componentId) override;

private:
    CentralClientFactory m_clientFactory;
};

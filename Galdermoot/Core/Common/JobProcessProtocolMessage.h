#pragma once

#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/JobProcessProtocolEvent.h"

namespace Vexmar {

class Buffer;

// One received message, processed by its broker on the scheduler; when a server protocol defers
// it, the job waits the operation's delay and processes the same message again.
class JobProcessProtocolMessage : public JobProcessProtocolEvent {
public:
    JobProcessProtocolMessage(ProtocolRequestBroker* pBroker, EndPoint* pEndPoint, Buffer* pBuffer);
    ~JobProcessProtocolMessage() override;

    void Run() override;
    const CallProtocolMethodOperation& GetOperation() const { return m_oOperation; }

private:
    Buffer* m_pBuffer;
    CallProtocolMethodOperation m_oOperation;
};

} // namespace Vexmar

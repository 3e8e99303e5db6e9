#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/UPnP/UPnPPortMap.h"

#include <atomic>
#include <string>

namespace Vexmar {

// The blocking part of one port-mapping operation: set-up, discovery and the mapping attempts,
// run on a thread of its own. The result fields are written only at the end.
class ThreadPerformUPnP : public RootObject {
public:
    enum State : qUnsignedInt32 { Initial = 0, Discovered = 1, Executing = 2, Ended = 3, Aborted = 4 };
    static constexpr qUnsignedInt32 kAddMapping = 1;
    static constexpr qResult kSuccess = 0x00010001;
    static constexpr qResult kNotRun = static_cast<qResult>(0x80010001u);
    static constexpr qResult kNoGateway = static_cast<qResult>(0x8005000Du);
    static constexpr qResult kOutOfRange = static_cast<qResult>(0x8005000Eu);
    static constexpr qResult kOperationAborted = static_cast<qResult>(0x80010004u);

    struct ResultFields {
        bool* m_pbMapped;
        qUnsignedInt16* m_puiMappedPort;
    };

    ThreadPerformUPnP(qUnsignedInt32 uiOperation, const SocketAddress& oInternalAddress, qUnsignedInt16 uiFirstPort,
                      const char* szDescription, qUnsignedInt16 uiLastPort, ResultFields oResultFields);

    // The whole operation; ends in state Ended.
    void Run();
    void Abort();

    State GetState() const;
    qResult GetResult() const { return m_iResult.load(); }

private:
    void StepInitialize();
    void StepDiscovery();
    void StepExecuteOperation();
    void StepAddMapping();
    void StepFindMapping();
    void StepEnd();
    bool InState(State eNeeded, const char* szStep);

    std::atomic<qResult> m_iResult{kNotRun};
    qUnsignedInt32 m_uiOperation;
    ResultFields m_oResultFields;
    qUnsignedInt16 m_uiCurrentPort;
    std::string m_strDescription;
    qUnsignedInt16 m_uiLastPort;
    UPnPPortMap m_oPortMap;
    bool m_bMapped = false;
    std::atomic<qUnsignedInt32> m_uiState{Initial};
    std::atomic<bool> m_bAbort{false};
};

} // namespace Vexmar

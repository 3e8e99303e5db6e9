#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class EndPoint;

// Hook points around every request the back end sends the client. No controller exists in this
// system; an application may install one.
class LogToClientController {
public:
    virtual ~LogToClientController() = default;
    virtual void Unused() {}
    virtual void OnRequestBegins() = 0;
    virtual void OnRequestEnded(EndPoint* pEndPoint) = 0;
    // Whether something is to be sent once the request is over.
    virtual bool HasSomethingToSend() const = 0;

    // The installed controller, or null.
    static LogToClientController* GetInstance();
    // Null removes it; the caller keeps ownership.
    static void SetInstance(LogToClientController* pController);

    // The broker's calls, each under the system lock; nothing without a controller.
    static void RequestBegins();
    static void RequestEnded(EndPoint* pEndPoint);
};

} // namespace Vexmar

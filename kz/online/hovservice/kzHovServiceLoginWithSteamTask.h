#pragma once

#include "kz/online/hovservice/kzHovServiceHttpTask.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

namespace kz::online {

// The log-in of a Steam user with a session ticket: the web services' Steam session token and,
// when the Steam account is linked already, the publisher account id. The Steam ticket is given
// back once the outcome is reported, whatever it is.
class HovServiceLoginWithSteamTask : public HovServiceHttpTask {
public:
    HovServiceLoginWithSteamTask(kzHovServiceTaskLoginWithSteamCallback* callback,
                                 const hs::AsyncResult<hs::HttpResponse>& result, uint32_t ticketHandle)
        : HovServiceHttpTask("HovServiceLoginWithSteamTask", result), m_callback(callback), m_ticketHandle(ticketHandle)
    {
    }
    ~HovServiceLoginWithSteamTask() override { delete m_callback; }

    uint32_t getTicketHandle() const { return m_ticketHandle; }

protected:
    bool readAnswer(const hs::HttpResponse& response, std::string& description) override;
    void report(bool ok, int32_t code, const std::string& description) override;
    void finish() override;

private:
    kzHovServiceTaskLoginWithSteamCallback* m_callback;
    uint32_t m_ticketHandle;
    std::string m_token;
    std::string m_velbyId;
};

} // namespace kz::online

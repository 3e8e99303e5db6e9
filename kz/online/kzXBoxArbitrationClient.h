#pragma once

// Runs on the online back end's client, no console service; named after the interface it stands in for.

#include "kz/online/kzArbitrationClient.h"
#include "kz/system/kzAsyncRequestProcessor.h"
#include "kz/system/kzXBoxAsyncRequest.h"

namespace kz::online {

// The arbitration component the game creates: its registrations would run as platform requests,
// which this platform does not have, so registerSession queues nothing and answers false.
class XBoxArbitrationClient : public ArbitrationClient {
public:
    // The platform's request queue; its hooks report a registration's end.
    class Processor : public AsyncRequestProcessor<system::XBoxAsyncRequest> {
    public:
        explicit Processor(XBoxArbitrationClient& owner);

    protected:
        void onRequestFinished(system::XBoxAsyncRequest* request) override;
        void onRequestFailed(system::XBoxAsyncRequest* request) override;

    private:
        XBoxArbitrationClient& m_owner;
    };

    XBoxArbitrationClient();

    bool registerSession(GameSession* session) override;

    Processor& getProcessor() { return m_processor; }

    // The kind's creator: the arbitration component, made on the first call.
    static OnlineClient* getOrCreate();

private:
    Processor m_processor;
};

} // namespace kz::online

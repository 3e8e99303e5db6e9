/*
 * Declares the task that fetches account information, keeping the ids it reads until they are
 * reported to the callback it owns.
 */
#pragma once

#include "kz/online/hovservice/kzHovServiceHttpTask.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

namespace kz::online {

// The publisher account's information: its id and the Steam id linked to it.
class HovServiceGetAccountInfoTask : public HovServiceHttpTask {
public:
    static constexpr int32_t kSteamAccountType = 11;

    HovServiceGetAccountInfoTask(kzHovServiceTaskGetAccountInfoCallback* callback,
                                 const hs::AsyncResult<hs::HttpResponse>& result)
        : HovServiceHttpTask("HovServiceGetAccountInfoTask", result), m_callback(callback)
    {
    }
    // The callback must come from new and must not be deleted by the caller once the task holds
    // it; null is fine.
    ~HovServiceGetAccountInfoTask() override { delete m_callback; }

protected:
    bool readAnswer(const hs::HttpResponse& response, std::string& description) override;
    void report(bool ok, int32_t code, const std::string& description) override;

private:
    kzHovServiceTaskGetAccountInfoCallback* m_callback;
    std::string m_velbyId;
    std::string m_steamId;
};

} // namespace kz::online

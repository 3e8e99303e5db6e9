#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Whether the local player moderates shared content: the back end offers no such check, so an
// online player is answered "not an administrator".
class GMVCheckAdminStatusTask : public GMVPallastreStepTask {
public:
    GMVCheckAdminStatusTask() : GMVPallastreStepTask(3, 2, 3) {}

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 17 : 1; }

private:
    uint8_t m_isAdmin = 0;
};

} // namespace kz::online

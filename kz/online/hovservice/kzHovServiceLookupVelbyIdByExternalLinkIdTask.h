#pragma once

#include "kz/online/hovservice/kzHovServiceHttpTask.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

namespace kz::online {

// The look-up of publisher account ids for external account ids: the answer's key-value pairs
// fill the requested ids' pairs.
class HovServiceLookupVelbyIdByExternalLinkIdTask : public HovServiceHttpTask {
public:
    HovServiceLookupVelbyIdByExternalLinkIdTask(kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback,
                                                const hs::AsyncResult<hs::HttpResponse>& result,
                                                const std::vector<std::string>& externalIds);
    ~HovServiceLookupVelbyIdByExternalLinkIdTask() override { delete m_callback; }

    const HovServiceIdPairs& getIdPairs() const { return m_idPairs; }

protected:
    bool readAnswer(const hs::HttpResponse& response, std::string& description) override;
    void report(bool ok, int32_t code, const std::string& description) override;

private:
    kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* m_callback;
    HovServiceIdPairs m_idPairs;
};

} // namespace kz::online

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::online {

// One external account id and the publisher account id the look-up found for it (empty when
// none did).
struct HovServiceIdPair {
    std::string externalId;
    std::string velbyId;
};
using HovServiceIdPairs = std::vector<HovServiceIdPair>;

// What a web-services task reports to. The task that receives a callback object owns it and
// deletes it with itself. Codes are the web services' result codes (0x81000000 the only success).
class kzHovServiceTaskCallback {
public:
    virtual ~kzHovServiceTaskCallback() = default;
};

class kzHovServiceTaskLoginCallback : public kzHovServiceTaskCallback {
public:
    virtual void OnTaskLoginDone(bool ok) = 0;
};

class kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback : public kzHovServiceTaskCallback {
public:
    virtual void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description,
                            const HovServiceIdPairs& idPairs) = 0;
};

class kzHovServiceTaskGetAccountInfoCallback : public kzHovServiceTaskCallback {
public:
    virtual void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description,
                            const std::string& velbyId, const std::string& steamId) = 0;
};

class kzHovServiceTaskLoginWithSteamCallback : public kzHovServiceTaskCallback {
public:
    virtual void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description,
                            const std::string& steamSessionToken, const std::string& velbyId) = 0;
};

class kzHovServiceTaskLinkSteamIdToVelbyIdCallback : public kzHovServiceTaskCallback {
public:
    virtual void OnTaskDone(int32_t taskId, bool ok, int32_t code, const std::string& description) = 0;
};

} // namespace kz::online

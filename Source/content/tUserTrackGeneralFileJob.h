#pragma once

#include "Source/content/tUserTrackFileRequest.h"
#include "Source/content/tUserTrackJob.h"
#include "kz/base/kzString.h"

#include <cstdint>

// Loads and saves chosen members of one track container for the sharing code, which follows the
// work through the request's listener. Holds the manager's list lock for its whole run.
class UserTrackGeneralFileJob : public UserTrackJob {
public:
    static constexpr int32_t kMemberCount = 7;

    // Results.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kUnavailable = 2;
    static constexpr int32_t kBadOperation = 3;
    static constexpr int32_t kNotFound = 4;
    static constexpr int32_t kShortWrite = 6;

    explicit UserTrackGeneralFileJob(UserTrackManager& manager);

    void init(uint16_t runningId, const UserTrackFileRequest& request);
    int32_t run() override;

    // Reads the whole file into the buffer; 2 when it cannot be opened, 3 (nothing read) when it
    // is larger than the capacity or could not be read whole.
    static int32_t loadFileToBuffer(const kz::String& path, unsigned char* buffer, uint32_t capacity,
                                    uint32_t& bytesLoaded);

    // The member's file name, or null outside 0 to 6.
    static const char* memberName(int32_t member);
    // What a save writes beside a member ("<member>.tmp") before moving it over the member.
    static constexpr const char* kTemporarySuffix = ".tmp";
    // Removes from the mounted container the temporaries that saves killed before their move left
    // beside its members (only regular files; each one logged). The number removed.
    static int removeStaleTemporaries();

private:
    void finished(int32_t result) override;
    int32_t runOperations();
    int32_t runOperation(int32_t index, UserTrackFileOperation& operation, uint32_t& bytesLoaded);
    // The member replaced whole by the bytes: 2 when it cannot be written, 6 when the bytes did
    // not all reach it (the member then keeps its old bytes).
    static int32_t saveMember(const kz::String& path, const unsigned char* buffer, uint32_t length);

    uint16_t m_runningId = 0;
    UserTrackFileRequest m_request;
};

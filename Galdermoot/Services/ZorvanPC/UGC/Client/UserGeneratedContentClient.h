#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"

#include <list>

namespace Vexmar {

class ProtocolCallContext;

// The client of the game's user-generated-content service. Each operation answers whether its
// request was sent; a refused one sends nothing and leaves the context as it was. Results land in
// the caller's objects when the context succeeds; a server error leaves them untouched.
class UserGeneratedContentClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 2;

    explicit UserGeneratedContentClient(qUnsignedInt16 uiProtocolID);
    ~UserGeneratedContentClient() override;

    bool SearchContent(ProtocolCallContext* pContext, const UGCQuery& query, std::list<UGCContent>* plstContents);
    // Sends the id given and writes the id the server stored the content under into the same variable.
    bool UploadMetadata(ProtocolCallContext* pContext, const std::list<UGCContentProperty>& lstProperties,
                        const Buffer& bufMetadata, qUnsignedInt64* pidContent);
    bool PublishContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent);
    bool GetMetadata(ProtocolCallContext* pContext, qUnsignedInt64 idContent, UGCContent* pContent);
    // The blob's bytes are appended to the buffer given.
    bool GetMetadataBlob(ProtocolCallContext* pContext, qUnsignedInt64 idContent, Buffer* pMetadata);
    bool IncrementDownloadCount(ProtocolCallContext* pContext, qUnsignedInt64 idContent);
    bool ReportContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent, qUnsignedInt32 uiReportFlag);
    bool RateContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent, qUnsignedInt32 uiRating);
    bool WriteLeaderboardStats(ProtocolCallContext* pContext, qUnsignedInt64 idContent, qUnsignedInt64 uiScore,
                               qUnsignedInt64 uiScoreDescriptor);
    bool ReadLeaderboardByRanks(ProtocolCallContext* pContext, qUnsignedInt64 idContent, qUnsignedInt32 uiFirstRank,
                                qUnsignedInt32 uiRankCount, std::list<UGCLeaderboardResult>* plstResults);
    bool ReadStatboardByPlayers(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                const std::list<qUnsignedInt32>& lstPrincipals,
                                std::list<UGCStatboardResult>* plstResults);
    bool GetMetadataAndBlobs(ProtocolCallContext* pContext, const std::list<qUnsignedInt64>& lstContentIDs,
                             std::list<UGCContentWithMetadataBlob>* plstContents);
    bool SearchContentWithBlobs(ProtocolCallContext* pContext, const UGCQuery& query,
                                std::list<UGCContentWithMetadataBlob>* plstContents);

    UserGeneratedContentProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    UserGeneratedContentProtocolClient* m_pProtocol;
};

} // namespace Vexmar

// The state of any call context for the game's online layer: 0 Available, 1 CallInProgress,
// 2 CallSuccess, 3 CallFailure, 4 CallCancelled, 5 for a null context.
extern "C" int GetCallContextState(const Vexmar::CallContext* pContext);
// The outcome code of a failed call; 0 otherwise.
extern "C" Vexmar::qResult GetCallContextFailureCode(const Vexmar::CallContext* pContext);

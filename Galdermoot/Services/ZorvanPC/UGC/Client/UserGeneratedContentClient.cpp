/*
 * Guards and forwards the operations on user-generated content, and gives the game's online layer
 * two plain C functions to poll a call context. Operations that name an existing content refuse id
 * 0 before reaching the protocol object, while searches and the metadata upload have no such test.
 * A caller starts an operation, polls GetCallContextState until the call is over, and reads
 * GetCallContextFailureCode if it failed. The protocol object lives as long as the client, and
 * result objects must live until the context completes.
 */
#include "Galdermoot/Services/ZorvanPC/UGC/Client/UserGeneratedContentClient.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>

namespace Vexmar {

namespace {

// The service keeps no content under id 0: an operation on it is refused before anything is built.
constexpr qUnsignedInt64 kNoContent = 0;

} // namespace

// The service kind is fixed, but the protocol id comes from the creator of the client and is
// passed on unchecked.
UserGeneratedContentClient::UserGeneratedContentClient(qUnsignedInt16 uiProtocolID)
    : ServiceClient(kKind), m_pProtocol(new UserGeneratedContentProtocolClient(uiProtocolID))
{
    RegisterUserGeneratedContentDDLDeclarations();
}

// Gives up the client's hold on the protocol object through Release, the counterpart of the new in
// the constructor.
UserGeneratedContentClient::~UserGeneratedContentClient() { m_pProtocol->Release(); }

void UserGeneratedContentClient::SetProtocolCredentials(Credentials* pCredentials)
{
    m_pProtocol->SetCredentials(pCredentials);
}

bool UserGeneratedContentClient::SearchContent(ProtocolCallContext* pContext, const UGCQuery& query,
                                               std::list<UGCContent>* plstContents)
{
    return m_pProtocol->SearchContent(pContext, query, plstContents);
}

bool UserGeneratedContentClient::UploadMetadata(ProtocolCallContext* pContext,
                                                const std::list<UGCContentProperty>& lstProperties,
                                                const Buffer& bufMetadata, qUnsignedInt64* pidContent)
{
    VX_SYSTEMCHECK_TEXT(pidContent != nullptr, "pidContent != NULL");
    // The null test is repeated as an ordinary condition so that the refusal does not depend on
    // what the check macro does, because the pointer is dereferenced just below.
    if (pidContent == nullptr)
        return false;
    // The variable serves as both input and output, so the caller must set it before the call and
    // keep it alive until the context completes. An id of 0 is not refused here, unlike in the
    // operations on an existing content.
    return m_pProtocol->UploadMetadata(pContext, lstProperties, bufMetadata, *pidContent, pidContent);
}

bool UserGeneratedContentClient::PublishContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent)
{
    // The && stops at id 0, so the protocol is never called and the answer is false; the other
    // one-line operations below work the same way.
    return idContent != kNoContent && m_pProtocol->PublishContent(pContext, idContent);
}

bool UserGeneratedContentClient::GetMetadata(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                             UGCContent* pContent)
{
    VX_SYSTEMCHECK_TEXT(pContext != nullptr, "(context != NULL) && _T(\"invalid context\")");
    // A null context and id 0 get the same false, so the caller cannot tell from the answer which
    // of them was the cause.
    if (pContext == nullptr || idContent == kNoContent)
        return false;
    return m_pProtocol->GetMetadata(pContext, idContent, pContent);
}

bool UserGeneratedContentClient::GetMetadataBlob(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                                 Buffer* pMetadata)
{
    // As the bytes are appended, a buffer reused for a second content would still hold the first
    // blob in front of the new one.
    return idContent != kNoContent && m_pProtocol->GetMetadataBlob(pContext, idContent, pMetadata);
}

bool UserGeneratedContentClient::IncrementDownloadCount(ProtocolCallContext* pContext, qUnsignedInt64 idContent)
{
    return idContent != kNoContent && m_pProtocol->IncrementDownloadCount(pContext, idContent);
}

bool UserGeneratedContentClient::ReportContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                               qUnsignedInt32 uiReportFlag)
{
    return idContent != kNoContent && m_pProtocol->ReportContent(pContext, idContent, uiReportFlag);
}

bool UserGeneratedContentClient::RateContent(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                             qUnsignedInt32 uiRating)
{
    // The rating is sent as given; no range is applied on this side.
    return idContent != kNoContent && m_pProtocol->RateContent(pContext, idContent, uiRating);
}

bool UserGeneratedContentClient::WriteLeaderboardStats(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                                       qUnsignedInt64 uiScore, qUnsignedInt64 uiScoreDescriptor)
{
    // The score and its descriptor are both 64-bit unsigned values, so exchanging them would
    // compile without a warning.
    return idContent != kNoContent &&
           m_pProtocol->WriteLeaderboardStats(pContext, idContent, uiScore, uiScoreDescriptor);
}

bool UserGeneratedContentClient::ReadLeaderboardByRanks(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                                        qUnsignedInt32 uiFirstRank, qUnsignedInt32 uiRankCount,
                                                        std::list<UGCLeaderboardResult>* plstResults)
{
    // The second number is how many ranks to read, not the last rank.
    return idContent != kNoContent &&
           m_pProtocol->ReadLeaderboardByRanks(pContext, idContent, uiFirstRank, uiRankCount, plstResults);
}

bool UserGeneratedContentClient::ReadStatboardByPlayers(ProtocolCallContext* pContext, qUnsignedInt64 idContent,
                                                        const std::list<qUnsignedInt32>& lstPrincipals,
                                                        std::list<UGCStatboardResult>* plstResults)
{
    // Only the content id is tested; an empty list of principals is still sent.
    return idContent != kNoContent &&
           m_pProtocol->ReadStatboardByPlayers(pContext, idContent, lstPrincipals, plstResults);
}

bool UserGeneratedContentClient::GetMetadataAndBlobs(ProtocolCallContext* pContext,
                                                     const std::list<qUnsignedInt64>& lstContentIDs,
                                                     std::list<UGCContentWithMetadataBlob>* plstContents)
{
    // One zero id refuses the whole request: for the ids 12, 0, 15 nothing is sent, not even for
    // 12 and 15. An empty list is refused too, as it names no content.
    if (lstContentIDs.empty() ||
        std::find(lstContentIDs.begin(), lstContentIDs.end(), kNoContent) != lstContentIDs.end())
        return false;
    return m_pProtocol->GetMetadataAndBlobs(pContext, lstContentIDs, plstContents);
}

bool UserGeneratedContentClient::SearchContentWithBlobs(ProtocolCallContext* pContext, const UGCQuery& query,
                                                        std::list<UGCContentWithMetadataBlob>* plstContents)
{
    return m_pProtocol->SearchContentWithBlobs(pContext, query, plstContents);
}

} // namespace Vexmar

extern "C" int GetCallContextState(const Vexmar::CallContext* pContext)
{
    // This value must stay clear of the states of CallContext, which take 0 to 4; a new state
    // numbered 5 would look like a null context to the game.
    constexpr int kNoContext = 5;
    // The enumerator's number is handed out directly, so renumbering the states would change what
    // the game's layer sees.
    return pContext != nullptr ? static_cast<int>(pContext->GetState()) : kNoContext;
}

extern "C" Vexmar::qResult GetCallContextFailureCode(const Vexmar::CallContext* pContext)
{
    // A call that is still running, succeeded or was cancelled also gives 0, so 0 does not mean
    // success; the state has to be read for that.
    if (pContext == nullptr || pContext->GetState() != Vexmar::CallContext::CallFailure)
        return 0;
    return pContext->GetOutcome().GetReturnCode();
}

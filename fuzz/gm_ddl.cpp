// The back end's value readers (DDL::Extract) on arbitrary bytes: every scalar, strings, byte
// blocks, station URLs, variants, lists and maps, data holders (with the dynamic record that takes
// any type name, the account records and title contents), gathering holders (the built-in
// gatherings) and the records the leaderboard, statistics, content and matchmaking answers carry.
// Input: byte 0 gives the number of values (1 to 16), each next byte the kind of one value (modulo
// the kinds below), the rest is the message they are read from, one after the other. A value read
// whole must write out, read back whole and write the same bytes again.

#include "gm_fuzz.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/DynamicData.h"
#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"
#include "Galdermoot/Services/MatchMaking/src/Common/GatheringHolder.h"
#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"
#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"
#include "Galdermoot/Services/TitleStorage/src/Common/TitleStorageProtocolDDL.h"
#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"

#include "ViroriDeze/Core/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

namespace {

using namespace Vexmar;

struct Session {
    Session()
    {
        gmfuzz::startBackEnd();
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PublicData());
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PrivateData());
        AnyDataAdapter::GetInstance()->RegisterPrototype(new DynamicData());
        RegisterTitleStorageDDLDeclarations();
        AnyDataAdapter::GetInstance()->RegisterPrototype(new TitleContent());
        RegisterUserGeneratedContentDDLDeclarations();
        RegisterPlayerStatsDDLDeclarations();
        RegisterMatchMakingDDLDeclarations();
        AnyGatheringAdapter::AddClient();
    }
};

bool sameBytes(const ByteStream& a, const ByteStream& b)
{
    const Buffer* x = a.GetBuffer();
    const Buffer* y = b.GetBuffer();
    const qUnsignedInt32 size = x != nullptr ? x->GetContentSize() : 0;
    if (size != (y != nullptr ? y->GetContentSize() : 0))
        return false;
    return size == 0 || std::memcmp(x->GetData(), y->GetData(), size) == 0;
}

// One value of type T from the message; when whole, written, read back and written again.
template <typename T>
void readValue(ByteStream& message)
{
    T value{};
    if (!DDL::Extract(&message, &value) || message.HasError())
        return;
    ByteStream written;
    DDL::Add(&written, value);
    T again{};
    if (!DDL::Extract(&written, &again) || written.HasError())
        std::abort();
    ByteStream rewritten;
    DDL::Add(&rewritten, again);
    if (!sameBytes(written, rewritten))
        std::abort();
}

using Reader = void (*)(ByteStream&);

const Reader kReaders[] = {
    &readValue<bool>,
    &readValue<std::int8_t>,
    &readValue<qByte>,
    &readValue<qInt16>,
    &readValue<qUnsignedInt16>,
    &readValue<qInt32>,
    &readValue<qUnsignedInt32>,
    &readValue<qInt64>,
    &readValue<qUnsignedInt64>,
    &readValue<qDouble>,
    &readValue<qReal>,
    &readValue<Result>,
    &readValue<DateTime>,
    &readValue<String>,
    &readValue<Buffer>,
    &readValue<BufferTail>,
    &readValue<StationURL>,
    &readValue<Variant>,
    &readValue<AnyObjectHolder>,
    &readValue<GatheringHolder>,
    &readValue<std::list<String>>,
    &readValue<std::vector<qUnsignedInt32>>,
    &readValue<DDLMap<String, qUnsignedInt32>>,
    &readValue<DDLMap<qUnsignedInt32, std::list<AnyObjectHolder>>>,
    &readValue<std::list<GatheringHolder>>,
    &readValue<GatheringURLs>,
    &readValue<UGCContentWithMetadataBlob>,
    &readValue<UGCLeaderboardResult>,
    &readValue<LeaderboardResult>,
    &readValue<StatboardResult>,
    &readValue<std::list<PlayerRank>>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Session* session = new Session();
    (void)session;
    if (size < 1)
        return 0;
    const std::size_t count = std::size_t{1} + data[0] % 16;
    if (size < 1 + count)
        return 0;
    ByteStream message;
    message.Append(data + 1 + count, 1, static_cast<qUnsignedInt32>(size - 1 - count));
    for (std::size_t i = 0; i < count && !message.HasError(); ++i)
        kReaders[data[1 + i] % (sizeof(kReaders) / sizeof(kReaders[0]))](message);
    return 0;
}

/*
 * Turns the session score tables into one flat byte image and back, and keeps that image in a file
 * in the user's folder. Loading reads the file into memory, parses it field by field into separate
 * tables, and replaces m_tables only once the last check has passed, so a failed load leaves the
 * scores as they were. Saving lays out the same fields in the order parseScoreFile expects, then
 * replaces the file in one call. A change to the field order or to a width must be made on both
 * sides.
 */
#include "Source/stats/tLocalSessionScores.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Reads the file's fields in order, noting the first one that is cut short or out of range.
class ScoreFileReader {
public:
    // The size is cut to one byte past the limit so that it fits the reader's int, while a file
    // that is too long still has a byte left over for the end check in readPlayers.
    ScoreFileReader(const uint8_t* data, size_t size, LocalSessionScores::FileProblem& problem)
        : m_in(data, static_cast<int>(std::min<size_t>(size, LocalSessionScores::kMaxFileBytes + 1))),
          m_problem(problem)
    {
    }

    // True when `bytes` more bytes hold the field; otherwise notes the field at the current offset.
    bool need(long long bytes, const char* field)
    {
        // The count is a long long so that a product such as pair size times pair count arrives
        // here unwrapped.
        if (m_in.need(bytes))
            return true;
        return refuse(field, static_cast<size_t>(m_in.position()));
    }
    bool refuse(const char* field, size_t offset)
    {
        // Only the pointer is kept, so the field name must outlive the reader; the callers pass
        // string literals. The false result lets a caller note the problem and give up in one
        // return statement.
        m_problem.field = field;
        m_problem.offset = offset;
        return false;
    }
    size_t offset() { return static_cast<size_t>(m_in.position()); }
    kz::ByteReader& in() { return m_in; }

private:
    kz::ByteReader m_in;
    LocalSessionScores::FileProblem& m_problem;
};

bool readPlayers(ScoreFileReader& file, LocalScorePlayer* players)
{
    kz::ByteReader& in = file.in();
    for (int i = 0; i < LocalSessionScores::kPlayerCount; ++i) {
        LocalScorePlayer& player = players[i];
        if (!file.need(8, "player id"))
            return false;
        player.id = in.u64();
        if (!file.need(4, "player sequence"))
            return false;
        player.sequence = in.u32();
        if (!file.need(4, "player name length"))
            return false;
        // Taken before the length is read, so that a refusal points at the length itself and not
        // at the byte after it.
        const size_t lengthOffset = file.offset();
        const uint32_t length = in.u32();
        // This must come before the narrowing to uint8_t below, where a length of 256 would turn
        // into 0, and before the copy into the fixed name array.
        if (length > static_cast<uint32_t>(LocalScorePlayer::kMaxNameLength))
            return file.refuse("player name length", lengthOffset);
        if (!file.need(length, "player name"))
            return false;
        player.nameLength = static_cast<uint8_t>(length);
        in.bytes(player.name, static_cast<int>(length));
    }
    // The players are the last field, so any byte left here means that the file is longer than its
    // own counts say.
    if (!file.in().atEnd())
        return file.refuse("end of file", file.offset());
    return true;
}

// Every row names a used player entry.
bool checkRowPlayers(ScoreFileReader& file, const LocalScoreTables& tables, size_t rowPlayersOffset)
{
    // Runs after readPlayers, because an entry counts as used only when its id is not 0. Rows
    // marked kNoPlayer are empty and pass.
    for (int board = 0; board < LocalSessionScores::kLeaderboardCount; ++board) {
        for (int row = 0; row < LocalSessionScores::kRowCount; ++row) {
            const uint8_t player = tables.rowPlayers[board][row];
            if (player == LocalSessionScores::kNoPlayer)
                continue;
            // The range is tested first, since the index comes from the file and would otherwise
            // reach past the players array. The offset counts one byte per row, board after board:
            // board 2, row 3 lies 2 * kRowCount + 3 bytes into the field.
            if (player >= LocalSessionScores::kPlayerCount || tables.players[player].id == 0)
                return file.refuse("row player",
                                   rowPlayersOffset + static_cast<size_t>(board * LocalSessionScores::kRowCount + row));
        }
    }
    return true;
}

// On false the tables may be half filled, so the caller must throw them away.
bool parseScoreFile(ScoreFileReader& file, LocalScoreTables& tables)
{
    kz::ByteReader& in = file.in();
    if (!file.need(LocalSessionScores::kSplitStartBytes, "split start"))
        return false;
    for (uint16_t& start : tables.splitStart)
        start = in.u16();
    if (!file.need(4, "pair count"))
        return false;
    const uint32_t pairCount = in.u32();
    if (pairCount > LocalSessionScores::kMaxPairs)
        return file.refuse("pair count", LocalSessionScores::kSplitStartBytes);
    // The split starts come first in the file but can be judged only now that the pair count is
    // known. With 10 pairs, start 9 passes and start 10 is refused; with 0 pairs only kNoSplits
    // passes. Each start takes two bytes from the beginning of the file, so board 5 is reported at
    // offset 10.
    for (int board = 0; board < LocalSessionScores::kLeaderboardCount; ++board) {
        const uint16_t start = tables.splitStart[board];
        if (start != LocalSessionScores::kNoSplits && start >= pairCount)
            return file.refuse("split start", static_cast<size_t>(2 * board));
    }
    // Asked before the resize, so that a short file claiming many pairs is refused without
    // allocating room for them.
    if (!file.need(static_cast<long long>(LocalSessionScores::kPairBytes) * pairCount, "split pool"))
        return false;
    tables.splitPool.resize(pairCount);
    for (SplitPair& pair : tables.splitPool) {
        pair.first = in.i32();
        pair.second = in.i32();
    }
    if (!file.need(LocalSessionScores::kRowScoreBytes, "row scores"))
        return false;
    for (auto& scores : tables.rowScores) {
        for (ScoreValue& score : scores) {
            // The low word is read in its own statement because C++ does not fix the order of two
            // reads within one expression. Low 5 and high 1 give 4294967301.
            const uint32_t low = in.u32();
            score = low | (static_cast<ScoreValue>(in.u32()) << 32);
        }
    }
    if (!file.need(LocalSessionScores::kRowPlayerBytes, "row players"))
        return false;
    const size_t rowPlayersOffset = file.offset();
    in.bytes(tables.rowPlayers, static_cast<int>(LocalSessionScores::kRowPlayerBytes));
    return readPlayers(file, tables.players) && checkRowPlayers(file, tables, rowPlayersOffset);
}

} // namespace

// Returns an empty path when there is no file manager or the folder cannot be made; loading and
// saving both take that as failure.
kz::String LocalSessionScores::getFilePath()
{
    kz::String path;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr)
        return path;
    const char* components[] = {"\\Halvorn", "\\Zorvan Quellion Brimmel Edition", "\\SavedGames"};
    char folder[kz::file::FileManager::kMaxPath] = {};
    if (!files->createUserFolder(folder, 3, components))
        return path;
    path = folder;
    path.append('/');
    path.append(kFileName);
    return path;
}

bool LocalSessionScores::readScores(const uint8_t* data, size_t size, FileProblem& problem)
{
    // Parsing fills a separate object, so a file refused halfway leaves m_tables untouched.
    auto tables = std::make_unique<LocalScoreTables>();
    ScoreFileReader file(data, size, problem);
    if (!parseScoreFile(file, *tables))
        return false;
    tables->splitPool.reserve(std::max<size_t>(tables->splitPool.size(), LocalScoreTables::kReservedPairs));
    m_tables = std::move(*tables);
    // Uses stamped in earlier sessions stay older than the ones to come.
    for (const LocalScorePlayer& player : m_tables.players) {
        // Leaves m_nextSequence above each stored value: starting at 1, stored values 4, 9 and 7
        // move it to 5, then 10, and the 7 changes nothing. UINT32_MAX is passed over because
        // adding one would wrap to 0.
        if (player.sequence >= m_nextSequence && player.sequence < UINT32_MAX)
            m_nextSequence = player.sequence + 1;
    }
    return true;
}

std::vector<uint8_t> LocalSessionScores::writeScores() const
{
    // The size must match the writes below exactly. A player takes 16 bytes for id, sequence and
    // name length plus the name itself, so a name of 5 bytes makes 21.
    size_t size = kFixedBytes + kPairBytes * m_tables.splitPool.size();
    for (const LocalScorePlayer& player : m_tables.players)
        size += 16 + player.nameLength;
    std::vector<uint8_t> bytes(size);
    kz::ByteWriter out(bytes.data(), static_cast<int>(size));
    for (const uint16_t start : m_tables.splitStart)
        out.u16(start);
    out.u32(static_cast<uint32_t>(m_tables.splitPool.size()));
    for (const SplitPair& pair : m_tables.splitPool)
        out.i32(pair.first).i32(pair.second);
    for (const auto& scores : m_tables.rowScores) {
        for (const ScoreValue score : scores)
            out.u32(static_cast<uint32_t>(score)).u32(static_cast<uint32_t>(score >> 32));
    }
    out.bytes(m_tables.rowPlayers, static_cast<int>(kRowPlayerBytes));
    for (const LocalScorePlayer& player : m_tables.players)
        out.u64(player.id).u32(player.sequence).u32(player.nameLength).bytes(player.name, player.nameLength);
    return bytes;
}

void LocalSessionScores::refuseFile(const kz::String& path, const FileProblem& problem)
{
    KZ_LOG_ERROR("Score file %s refused: %s at offset %zu\n", path.getData(), problem.field, problem.offset);
    // Kept for a look: the next save writes a fresh file in its place.
    kz::String damaged = path;
    damaged.append(kDamagedSuffix);
    // An earlier damaged copy is removed to free the name for the rename, so only the latest
    // refused file is kept.
    platform::os::deleteFile(damaged.getData());
    if (!platform::os::renameFile(path.getData(), damaged.getData()))
        KZ_LOG_ERROR("Cannot move the refused score file to %s\n", damaged.getData());
}

bool LocalSessionScores::loadScores()
{
    const auto started = std::chrono::steady_clock::now();
    const kz::String path = getFilePath();
    if (path.isEmpty())
        return false;
    // A save killed before its rename left its temporary; the score file holds the earlier scores.
    if (kz::file::isSavingEnabled() && platform::os::removeStaleTemporary(path.getData()))
        KZ_LOG_WARNING("Removed the temporary of an unfinished score save\n");
    // The file manager needs no null check here, since getFilePath gives an empty path without
    // one.
    kz::file::File* file = kz::file::g_fileManager->openFile(path, kz::file::FILE_MODE_READ, true);
    if (file == nullptr)
        return false;
    // One byte past the largest sound file shows a file that is too long.
    std::vector<uint8_t> bytes(kMaxFileBytes + 1);
    // For a file longer than the buffer, a full buffer is all that can be expected; the parser
    // then refuses it for its length.
    const uint32_t expected = std::min<uint32_t>(file->getSize(), static_cast<uint32_t>(bytes.size()));
    const uint32_t got = file->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    delete file;
    // A short read says nothing about the content, so the file stays where it is instead of being
    // moved aside as damaged.
    if (got < expected) {
        KZ_LOG_ERROR("Cannot read score file %s\n", path.getData());
        return false;
    }
    FileProblem problem;
    if (!readScores(bytes.data(), got, problem)) {
        refuseFile(path, problem);
        return false;
    }
    KZ_LOG_INFO("Score file loaded in %.2f ms\n", millisecondsSince(started));
    return true;
}

bool LocalSessionScores::saveScores()
{
    const auto started = std::chrono::steady_clock::now();
    const kz::String path = getFilePath();
    if (path.isEmpty())
        return false;
    // The whole image is built in memory before the file on disk is touched.
    const std::vector<uint8_t> bytes = writeScores();
    if (!platform::os::replaceFile(path.getData(), bytes.data(), bytes.size()))
        return false;
    KZ_LOG_INFO("Score file saved in %.2f ms\n", millisecondsSince(started));
    return true;
}

/*
 * Ranks the members of a game session and turns the ranks into points. Entries live in slots
 * addressed by member index, and the ranking sorts pointers to them, so the entries themselves
 * stay in place. Changes to round data, except through setValue, clear m_valid, and getStandings
 * then recomputes the order. A round runs from the setters and postResult through assignPoints to
 * resetRound, which keeps only index and total. Orders and ranks start at 1; 0 means not ranked
 * yet.
 */
#include "kz/online/kzRankingSession.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"

#include <algorithm>
#include <utility>

namespace kz::online {

namespace {

// Partitions above this size are split; smaller ones are finished by insertion sort.
constexpr uint32_t kRankingSessionSmallPartition = 16;
// Splits deeper than this switch the partition to heapsort.
constexpr int kRankingSessionMostDepth = 41;

using RankingEntry = RankingSession::Entry;

// Must stay a strict order, false for equal entries. The partition scans stop at entries equal to
// the pivot, and would run past the array if equals counted as before.
struct RankingSessionOrder {
    int32_t m_criterion;
    bool m_ascending;
    bool operator()(const RankingEntry* a, const RankingEntry* b) const
    {
        const int c = RankingSession::compare(*a, *b, m_criterion);
        return m_ascending ? c < 0 : c > 0;
    }
};

// Compares instead of subtracting because the values are unsigned: 1 - 2 would wrap to a huge
// number.
template <typename T>
int compareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Keeps a heap whose root is the entry that ranks last. The later of the two children moves up
// until neither child ranks after the root.
void rankingSessionSiftDown(RankingEntry** heap, uint32_t root, uint32_t count, const RankingSessionOrder& before)
{
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && before(heap[child], heap[child + 1]))
            ++child;
        if (!before(heap[root], heap[child]))
            return;
        std::swap(heap[root], heap[child]);
        root = child;
    }
}

void rankingSessionHeapSort(RankingEntry** first, uint32_t count, const RankingSessionOrder& before)
{
    // Starts at the last parent and ends at the root. With 5 entries i takes 1, then 0; entries 2
    // to 4 have no children.
    for (uint32_t i = count / 2; i-- > 0;)
        rankingSessionSiftDown(first, i, count, before);
    for (uint32_t end = count; end > 1; --end) {
        // The root ranks last among the remaining entries, so it takes the last free place and the
        // heap shrinks by one.
        std::swap(first[0], first[end - 1]);
        rankingSessionSiftDown(first, 0, end - 1, before);
    }
}

void rankingSessionInsertionSort(RankingEntry** first, uint32_t count, const RankingSessionOrder& before)
{
    for (uint32_t i = 1; i < count; ++i) {
        RankingEntry* moving = first[i];
        uint32_t j = i;
        for (; j > 0 && before(moving, first[j - 1]); --j)
            first[j] = first[j - 1];
        first[j] = moving;
    }
}

void rankingSessionIntroSort(RankingEntry** first, uint32_t count, int depth, const RankingSessionOrder& before)
{
    while (count > kRankingSessionSmallPartition) {
        if (depth-- <= 0) {
            rankingSessionHeapSort(first, count, before);
            return;
        }
        // Hoare's partition around the middle element: both sides are non-empty.
        const RankingEntry* pivot = first[(count - 1) / 2];
        // Both indices start one step outside the range because the loops move before they
        // compare. They are signed so that -1 fits.
        int64_t i = -1;
        int64_t j = count;
        for (;;) {
            do
                ++i;
            while (before(first[i], pivot));
            do
                --j;
            while (before(pivot, first[j]));
            if (i >= j)
                break;
            std::swap(first[i], first[j]);
        }
        // j is the last index of the left part. With count 20 and j 7, left is 8, so 8 entries go
        // to the recursion and 12 stay in the loop. Recursing into the smaller part at most halves
        // the count each time, which keeps the stack shallow.
        const uint32_t left = static_cast<uint32_t>(j + 1);
        // The smaller side recursively, the larger in the loop.
        if (left < count - left) {
            rankingSessionIntroSort(first, left, depth, before);
            first += left;
            count -= left;
        } else {
            rankingSessionIntroSort(first + left, count - left, depth, before);
            count = left;
        }
    }
    rankingSessionInsertionSort(first, count, before);
}

} // namespace

// Gives the plain ascending comparison; RankingSessionOrder applies the direction. An unknown
// criterion makes all entries equal, so rankAll would give them all rank 1.
int RankingSession::compare(const Entry& a, const Entry& b, int32_t criterion)
{
    switch (criterion) {
    case CriterionTime: {
        // The score decides first; the time only separates equal scores.
        const int byScore = compareValues(a.m_score, b.m_score);
        return byScore != 0 ? byScore : compareValues(a.m_time, b.m_time);
    }
    case CriterionProgress:
        return compareValues(a.m_progress, b.m_progress);
    case CriterionPoints:
        return compareValues(a.m_points, b.m_points);
    case CriterionTotalPoints:
        return compareValues(a.m_totalPoints, b.m_totalPoints);
    default:
        return 0;
    }
}

// Reorders the pointers, not the entries. A session has at most kMaxEntries (16) entries, so its
// own groups go straight to insertion sort; only larger arrays passed in from elsewhere get
// partitioned.
void RankingSession::sort(Entry** first, uint32_t count, int32_t criterion, bool ascending)
{
    rankingSessionIntroSort(first, count, kRankingSessionMostDepth, RankingSessionOrder{criterion, ascending});
}

// The setters go through here, so an index past the table or in an unused slot gives null and the
// call has no effect.
RankingSession::Entry* RankingSession::find(uint32_t index)
{
    return index < m_slots.size() && m_slots[index].m_used ? &m_slots[index].m_entry : nullptr;
}

const RankingSession::Entry* RankingSession::find(uint32_t index) const
{
    return index < m_slots.size() && m_slots[index].m_used ? &m_slots[index].m_entry : nullptr;
}

const RankingSession::Entry* RankingSession::getEntry(uint32_t index) const
{
    return find(index);
}

bool RankingSession::addMember(uint32_t index)
{
    if (index >= kMaxEntries) {
        KZ_LOG_WARNING("No ranking entry for member %u -- not added\n", index);
        return false;
    }
    // Growing the table can move the slots, so pointers from getEntry must not be kept across this
    // call.
    if (index >= m_slots.size())
        m_slots.resize(index + 1);
    Slot& slot = m_slots[index];
    // Adding a present member again clears its entry, total points included, but does not count it
    // twice.
    if (!slot.m_used)
        ++m_numEntries;
    slot.m_used = true;
    slot.m_entry = Entry();
    slot.m_entry.m_index = index;
    m_valid = false;
    return true;
}

void RankingSession::addMembers()
{
    if (m_session == nullptr)
        return;
    // Only slots with a state above kMemberPlaceholder get an entry. Members that already have one
    // are cleared by addMember.
    for (uint32_t i = 0; i < m_session->getMemberCount(); ++i)
        if (m_session->getSlot(static_cast<int>(i)).m_state > GameSession::kMemberPlaceholder)
            addMember(i);
}

void RankingSession::reset()
{
    for (Slot& slot : m_slots)
        slot = Slot();
    m_numEntries = 0;
    m_valid = false;
}

void RankingSession::resetRound()
{
    for (Slot& slot : m_slots) {
        if (!slot.m_used)
            continue;
        Entry& e = slot.m_entry;
        const uint32_t index = e.m_index;
        const uint32_t total = e.m_totalPoints;
        // Rank and order go back to 0 as well, until the standings are computed again.
        e = Entry();
        e.m_index = index;
        e.m_totalPoints = total;
    }
    m_valid = false;
}

void RankingSession::setFaults(uint32_t index, int32_t faults)
{
    if (Entry* e = find(index)) {
        e->m_faults = faults;
        m_valid = false;
    }
}

void RankingSession::addFaults(uint32_t index, int32_t faults)
{
    if (Entry* e = find(index)) {
        e->m_faults += faults;
        m_valid = false;
    }
}

void RankingSession::setTime(uint32_t index, uint32_t time)
{
    if (Entry* e = find(index)) {
        e->m_time = time;
        // With the score at 0, entries timed this way are ranked by their time alone.
        e->m_score = 0;
        m_valid = false;
    }
}

void RankingSession::setProgress(uint32_t index, int32_t progress)
{
    if (Entry* e = find(index)) {
        // The sign is extended so that the cast back in sendResult gives the same number. The
        // comparison is unsigned, so -1 would count as the largest progress.
        e->m_progress = static_cast<uint64_t>(static_cast<int64_t>(progress));
        m_valid = false;
    }
}

void RankingSession::setFlags(uint32_t index, uint32_t flags)
{
    if (Entry* e = find(index)) {
        e->m_flags = flags;
        m_valid = false;
    }
}

void RankingSession::setValue(uint32_t index, uint32_t value)
{
    // m_valid stays as it is, because no criterion reads this value.
    if (Entry* e = find(index))
        e->m_value = value;
}

void RankingSession::postResult(uint32_t index)
{
    Entry* e = find(index);
    if (e == nullptr)
        return;
    // Set before sending, so the message carries the posted flag.
    e->m_flags |= FlagPosted;
    m_valid = false;
    sendResult(index);
}

void RankingSession::sendResult(uint32_t index)
{
    const Entry* e = find(index);
    if (e == nullptr || m_session == nullptr)
        return;
    GameSession::MessageRankingData data;
    data.m_time = e->m_time;
    data.m_progress = static_cast<int32_t>(e->m_progress);
    data.m_value = e->m_value;
    data.m_faults = static_cast<uint16_t>(e->m_faults);
    data.m_rankingFlags = e->m_flags;
    m_session->sendRankingData(data);
}

bool RankingSession::isPosted(uint32_t index) const
{
    const Entry* e = find(index);
    return e != nullptr && e->isPosted();
}

bool RankingSession::isLocalFinished() const
{
    if (m_session == nullptr || m_session->getLocalIndex() < 0)
        return false;
    const Entry* e = find(static_cast<uint32_t>(m_session->getLocalIndex()));
    return e != nullptr && e->isFinished();
}

// Returns the rank of the last computation, even if m_valid has been cleared since. An entry not
// ranked yet gives 0, which isWinner does not take for a win.
uint32_t RankingSession::getRank(uint32_t index) const
{
    const Entry* e = find(index);
    return e != nullptr ? e->m_rank : kNoRank;
}

bool RankingSession::isWinner(uint32_t index) const
{
    const Entry* e = find(index);
    return e != nullptr && e->m_rank == 1;
}

uint32_t RankingSession::rankGroup(std::vector<Entry*>& group, uint32_t firstOrder, int32_t criterion, bool ascending)
{
    m_criterion = criterion;
    sort(group.data(), static_cast<uint32_t>(group.size()), criterion, ascending);
    for (size_t k = 0; k < group.size(); ++k) {
        Entry& e = *group[k];
        e.m_order = firstOrder + static_cast<uint32_t>(k);
        // Equal neighbours share a rank and the next different result gets one more. Times 100,
        // 100 and 200 from order 1 get orders 1, 2, 3 and ranks 1, 1, 2. The next group then
        // starts at order and rank 4, not 3.
        e.m_rank = k == 0 ? firstOrder
                          : group[k - 1]->m_rank + (compare(*group[k - 1], e, criterion) != 0 ? 1u : 0u);
    }
    return firstOrder + static_cast<uint32_t>(group.size());
}

void RankingSession::updateStandings()
{
    std::vector<Entry*> finished;
    std::vector<Entry*> riding;
    std::vector<Entry*> out;
    for (Slot& slot : m_slots) {
        if (!slot.m_used)
            continue;
        Entry& e = slot.m_entry;
        (e.isFinished() ? finished : e.isRiding() ? riding : out).push_back(&e);
    }
    // Each call returns the next free order, and an empty group returns its start unchanged. With
    // two finished, one riding and one out, the orders are 1 and 2, then 3, then 4.
    uint32_t order = rankGroup(finished, 1, CriterionTime, true);
    order = rankGroup(riding, order, CriterionProgress, false);
    rankGroup(out, order, CriterionProgress, false);
    m_valid = true;
}

void RankingSession::rankAll(int32_t criterion, bool ascending)
{
    std::vector<Entry*> all;
    for (Slot& slot : m_slots)
        if (slot.m_used)
            all.push_back(&slot.m_entry);
    rankGroup(all, 1, criterion, ascending);
    // Marks the standings valid, so getStandings keeps this order until an entry changes or
    // updateStandings runs.
    m_valid = true;
}

void RankingSession::getStandings(std::vector<Entry>& out)
{
    if (!m_valid)
        updateStandings();
    out.assign(m_numEntries, Entry());
    for (const Slot& slot : m_slots) {
        if (!slot.m_used)
            continue;
        const uint32_t order = slot.m_entry.m_order;
        // Guards the write below; the place of a skipped entry keeps a default Entry.
        if (order == 0 || order > m_numEntries) {
            KZ_LOG_WARNING("Out of bounds: order %d (size %d)\n", static_cast<int>(order), static_cast<int>(m_numEntries));
            continue;
        }
        out[order - 1] = slot.m_entry;
    }
}

// A finisher starts from kLeaderPoints, a posted entry that is out from the number of entries, and
// an unposted one from 0. Faults count only in VariantB, and the result never drops below 0.
uint32_t RankingSession::pointsOf(const Entry& e, const Entry& leader, int32_t divisor, int32_t variant) const
{
    const int32_t faults = variant == VariantB ? e.m_faults : 0;
    const int32_t rank = static_cast<int32_t>(e.m_rank);
    int32_t base = 0;
    int32_t term = -faults;
    if (e.isFinished()) {
        // In 64 bits: a time from another machine may be anything.
        const int64_t behind = static_cast<int32_t>(e.m_time - leader.m_time);
        // Started seconds are rounded up before dividing: 2500 behind gives 3499 / 1000 = 3, which
        // costs 3 points with divisor 1 and 1 point with divisor 2.
        const int32_t seconds = static_cast<int32_t>(((behind + 999) / 1000) / divisor);
        // Ranks 2 to 4 lose at least 1 to 3 points however close they finish. Rank 3 at 500 behind
        // loses max(1, 2) = 2 and scores 8.
        const int32_t placed = rank >= 2 && rank <= 4 ? rank - 1 : 0;
        base = kLeaderPoints;
        term = -std::min(kMostLost, std::max(seconds, placed)) - faults;
    } else if (e.isPosted()) {
        base = static_cast<int32_t>(m_numEntries);
        // With 4 entries and no faults counted, rank 3 gets 4 + 1 - 3 = 2 points and rank 4 gets
        // 1.
        term = 1 - faults - rank;
    }
    return static_cast<uint32_t>(std::max(0, base + term));
}

void RankingSession::assignPoints(int32_t criterion, int32_t direction, int32_t divisor, int32_t variant)
{
    m_criterion = criterion;
    m_direction = direction;
    std::vector<Entry> standings;
    // Computed even when m_valid is set, because rankAll may have left ranks by another criterion.
    updateStandings();
    getStandings(standings);
    KZ_LOG_INFO("Assigning points:\n");
    if (standings.empty())
        return;
    // Read only for finished entries. If there is one, the first place is a finisher too, since
    // finishers are numbered first.
    const Entry leader = standings.front();
    // A divisor below 1 would divide by zero: every started second then costs a point.
    const int32_t by = std::max(divisor, 1);
    for (Slot& slot : m_slots) {
        if (!slot.m_used)
            continue;
        Entry& e = slot.m_entry;
        e.m_points = pointsOf(e, leader, by, variant);
        // Adds on each call, so call this once per round or the round counts twice in the total.
        e.m_totalPoints += e.m_points;
        KZ_LOG_INFO("\tidx=%u, time=%u, score=%u, points=%u, total=%u, faults=%u\n", e.m_index, e.m_time, e.m_score,
                    e.m_points, e.m_totalPoints, static_cast<uint32_t>(e.m_faults));
    }
}

} // namespace kz::online

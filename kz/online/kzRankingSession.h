#pragma once

#include <cstdint>
#include <vector>

namespace kz::online {

class GameSession;

// The ranking of one game session's members on this machine: an entry per member with the
// result of the current round and the points of the game, the standings computed from them and
// the ranking points assigned at each round end. Every machine keeps its own; the entries of
// other machines' members come from their messages. No lock: it runs where the session runs.
class RankingSession {
public:
    // Entry flags.
    static constexpr uint32_t FlagPosted = 0x1;
    static constexpr uint32_t FlagDNF = 0x2;
    // Ranked like FlagDNF.
    static constexpr uint32_t FlagOut = 0x8;
    // The entry table never grows past the group's member slots.
    static constexpr uint32_t kMaxEntries = 16;
    static constexpr uint32_t kNoRank = 0xFFFFFFFFu;
    // Leaders score this much; a finisher loses at most kMostLost for being behind.
    static constexpr int32_t kLeaderPoints = 10;
    static constexpr int32_t kMostLost = 9;

    // What the standings compare (all unsigned): score then time (lower first), progress
    // (higher first), points, total points.
    enum Criterion : int32_t { CriterionTime = 0, CriterionProgress = 1, CriterionPoints = 2, CriterionTotalPoints = 3 };
    // How assignPoints treats faults: not counted (A) or counted (B).
    enum Variant : int32_t { VariantA = 0, VariantB = 1 };

    struct Entry {
        uint32_t m_index = 0;
        uint32_t m_rank = 0;
        uint32_t m_order = 0;
        // Stored by the ranking client and carried in the ranking data; the ranking ignores it.
        uint32_t m_value = 0;
        uint32_t m_time = 0;
        uint32_t m_score = 0;
        // Track completion as a fraction times 10000.
        uint64_t m_progress = 0;
        uint32_t m_points = 0;
        uint32_t m_totalPoints = 0;
        int32_t m_faults = 0;
        uint32_t m_flags = 0;

        bool isPosted() const { return (m_flags & FlagPosted) != 0; }
        bool isOut() const { return (m_flags & (FlagDNF | FlagOut)) != 0; }
        bool isFinished() const { return isPosted() && !isOut(); }
        bool isRiding() const { return !isPosted() && !isOut(); }
    };

    explicit RankingSession(GameSession* session = nullptr) : m_session(session) {}
    void setSession(GameSession* session) { m_session = session; }

    // An entry for the member, cleared; false (nothing added) for an index of kMaxEntries or more.
    bool addMember(uint32_t index);
    // An entry for every member of the session's group.
    void addMembers();
    void reset();
    // Clears the round's data of every entry; the totals stay.
    void resetRound();

    // The setters ignore an index without an entry.
    void setFaults(uint32_t index, int32_t faults);
    void addFaults(uint32_t index, int32_t faults);
    void setTime(uint32_t index, uint32_t time);
    void setProgress(uint32_t index, int32_t progress);
    void setFlags(uint32_t index, uint32_t flags);
    void setValue(uint32_t index, uint32_t value);
    // Marks the result posted and sends it to the other machines.
    void postResult(uint32_t index);
    // Sends the entry's result as it stands.
    void sendResult(uint32_t index);

    bool isPosted(uint32_t index) const;
    bool isLocalFinished() const;
    // kNoRank for an index without an entry.
    uint32_t getRank(uint32_t index) const;
    bool isWinner(uint32_t index) const;
    const Entry* getEntry(uint32_t index) const;
    uint32_t getNumEntries() const { return m_numEntries; }
    bool isValid() const { return m_valid; }
    int32_t getCriterion() const { return m_criterion; }

    // Finished entries by score and time, then those still riding by progress, then those out by
    // progress; each group numbered after the previous. Equal results share a rank.
    void updateStandings();
    // All entries as one group by the criterion.
    void rankAll(int32_t criterion, bool ascending);
    // Each entry at position order - 1.
    void getStandings(std::vector<Entry>& out);
    // Points of the round for every entry from the standings; divisor: the seconds behind the
    // leader that cost one point.
    void assignPoints(int32_t criterion, int32_t direction, int32_t divisor, int32_t variant);

    // <0, 0, >0 as a ranks before, with or after b under the criterion, in ascending order.
    static int compare(const Entry& a, const Entry& b, int32_t criterion);
    // The introspective sort of the standings: quicksort around the middle element above 16
    // entries, heapsort past a depth of 41, insertion sort for the small partitions. Unstable.
    static void sort(Entry** first, uint32_t count, int32_t criterion, bool ascending);

private:
    struct Slot {
        bool m_used = false;
        Entry m_entry;
    };
    Entry* find(uint32_t index);
    const Entry* find(uint32_t index) const;
    // Sorts the entries and numbers them from firstOrder; the next free order.
    uint32_t rankGroup(std::vector<Entry*>& group, uint32_t firstOrder, int32_t criterion, bool ascending);
    uint32_t pointsOf(const Entry& entry, const Entry& leader, int32_t divisor, int32_t variant) const;

    bool m_valid = false;
    int32_t m_direction = 1;
    int32_t m_criterion = CriterionProgress;
    std::vector<Slot> m_slots = std::vector<Slot>(2);
    uint32_t m_numEntries = 0;
    GameSession* m_session = nullptr;
};

} // namespace kz::online

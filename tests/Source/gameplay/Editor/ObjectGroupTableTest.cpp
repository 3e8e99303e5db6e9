/*
 * Tests a track's object group table in two ways: by editing groups directly, and by sending them
 * through the track loader's GRP0 chunk in memory. Both compare groups as sets of object pointers,
 * so neither group order nor member order matters. The fixture starts each test with four crates,
 * and their position in its list doubles as the index that expected results and chunk records use.
 * Loading helpers empty the table first, so what a test finds afterwards came from the chunk
 * alone.
 */
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TrackChunkList.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace object_group_table_test {

using kz::BaseObject;
using Bytes = std::vector<unsigned char>;
using Members = ObjectGroupTable::MemberList;
using GroupSets = std::set<std::set<BaseObject*>>;

// A loader whose reading-side object table the test fills, as the object chunk would.
class TableLoader : public TrackLoader {
public:
    using TrackLoader::TrackLoader;
    // The order of calls decides the index: the first object passed is the one a record calls 0.
    void loaded(BaseObject* object) { rememberLoadedObject(object); }
};

Members list(std::initializer_list<BaseObject*> objects)
{
    Members out(2);
    for (BaseObject* object : objects)
        out.pushBack(object);
    return out;
}

// The step helpers are public because the case lambdas sit in a test class derived from this one
// and reach the fixture through an ObjectGroupTables reference, which protected access would
// refuse.
class ObjectGroupTables : public zvtest::ObjectGroupTrack {
public:
    // The steps of the table-driven cases.
    ObjectGroupTable& table() { return *m_track->getObjectGroupTable(); }
    // The source goes along as the third argument, which ties the copy to its original. The copy
    // joins no group until formCopiedGroups runs.
    BaseObject* copyOf(BaseObject* source) { return object(kTypeCrate, source->getPosition(), source); }
    void removeFromTrack(BaseObject* made) { remove(made); }

protected:
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        for (int i = 0; i < 4; ++i)
            m_objects.push_back(crate(kz::Vector3<float>(static_cast<float>(i), 0, 0)));
    }

    BaseObject* at(int i) const { return m_objects[static_cast<size_t>(i)]; }
    // The track's groups as sets of members (the record order of a file carries no meaning).
    GroupSets groups()
    {
        // A group of three is met three times, once per member, and the outer set folds the
        // repeats into one entry. Only objects on the track are walked, so a group left with none
        // of its members there would not show up here.
        GroupSets out;
        for (BaseObject* object : m_track->getObjects()) {
            const ObjectGroup* group = table().findGroup(object);
            if (group == nullptr)
                continue;
            EXPECT_TRUE(group->contains(object)) << "an object is mapped only to a group that holds it";
            out.insert(std::set<BaseObject*>(group->getMembers().begin(), group->getMembers().end()));
        }
        return out;
    }
    // The GRP chunk the loader writes for the objects the save numbers.
    Bytes writtenGroupChunk(const std::vector<BaseObject*>& saved)
    {
        // Objects are numbered from 0 in the order given, so the same object can have a different
        // index in another save.
        TrackLoader::ObjectIndexMap indices;
        for (BaseObject* object : saved)
            indices.add(object);
        TableLoader loader(*m_track);
        const Bytes chunks = zvtest::writtenTrackBytes([&](kz::ByteWriter& out) {
            loader.writeManagerChunks(out, indices, false);
        });
        bool whole = false;
        int offset = 0;
        // The listing gives ids and sizes but no positions, so the offset is advanced in step with
        // it. Each chunk takes 8 bytes of header, a four-byte id and a four-byte size, plus its
        // body: a 14-byte body moves the offset by 22.
        for (const zvtest::TrackChunk& chunk : zvtest::listTrackChunks(chunks, whole)) {
            if (chunk.id == "GRP0")
                return Bytes(chunks.begin() + offset + 8, chunks.begin() + offset + 8 + chunk.size);
            offset += 8 + chunk.size;
        }
        // Records the failure without ending the test; the empty result then fails the caller's
        // comparison as well.
        ADD_FAILURE() << "no GRP0 chunk";
        return {};
    }
    // Loads the body as the GRP chunk of a file whose object table is `objects`.
    int loadGroupChunk(const Bytes& body, const std::vector<BaseObject*>& objects, bool dryRun = false)
    {
        // Groups from before the load must go, or a dry run or a rejected record would seem to
        // have formed them.
        table().clear();
        TableLoader loader(*m_track);
        for (BaseObject* object : objects)
            loader.loaded(object);
        const Bytes chunks = zvtest::writtenTrackBytes([&](kz::ByteWriter& out) {
            out.bytes("GRP0", 4).i32(static_cast<int32_t>(body.size()));
            out.bytes(body.data(), static_cast<int>(body.size()));
            // An empty END0 chunk closes the list after the one under test.
            out.bytes("END0", 4).i32(0);
        });
        kz::ByteReader in(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
        return loader.loadChunks(in, dryRun, nullptr);
    }
    Bytes fixture(const char* name) const
    {
        const std::vector<uint8_t>& bytes = triggertest::fixture(name);
        return Bytes(bytes.begin(), bytes.end());
    }

    std::vector<BaseObject*> m_objects;
};

TEST_F(ObjectGroupTables, MembershipFollowsRemovalsRegroupingAndCopies)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and must do everything through
        // their arguments.
        void (*steps)(ObjectGroupTables& test, BaseObject* a, BaseObject* b, BaseObject* c);
        // Expected groups by object index, objects 0..2 and the copies 4.. in order.
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"three grouped, one removed keeps two",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject* c) {
             t.table().createGroup(list({a, b, c}));
             t.removeFromTrack(c);
         },
         {{0, 1}}},
        {"a second removal dissolves the group",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject* c) {
             t.table().createGroup(list({a, b, c}));
             t.removeFromTrack(c);
             t.removeFromTrack(b);
         },
         {}},
        {"A,B then B,C dissolves A's group",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject* c) {
             t.table().createGroup(list({a, b}));
             // B leaves its first group for the new one, which leaves A alone, and a group of one
             // does not survive.
             t.table().createGroup(list({b, c}));
         },
         {{1, 2}}},
        {"copying {A, B, C} with A, B grouped groups A' and B' only",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject* c) {
             t.table().createGroup(list({a, b}));
             for (BaseObject* source : {a, b, c})
                 t.copyOf(source);
             // C was in no group, so its copy, index 6, stays ungrouped while 4 and 5 pair up.
             t.table().formCopiedGroups();
         },
         {{0, 1}, {4, 5}}},
        {"a copy removed before the copy completes forms nothing",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject*) {
             t.table().createGroup(list({a, b}));
             t.copyOf(a);
             // Only the copy of A is left when the groups are formed, and a single copy makes no
             // group.
             t.removeFromTrack(t.copyOf(b));
             t.table().formCopiedGroups();
         },
         {{0, 1}}},
        {"removeObjects leaves a group of one dissolved",
         [](ObjectGroupTables& t, BaseObject* a, BaseObject* b, BaseObject* c) {
             t.table().createGroup(list({a, b, c}));
             t.table().removeObjects(list({a, b}));
         },
         {}},
    };
    for (const Case& c : cases) {
        table().clear();
        // Taken before the steps run, so the entries past this point are the copies this case made
        // and not crates replaced after earlier cases.
        const size_t before = m_kept.size();
        c.steps(*this, at(0), at(1), at(2));
        // The copies a case made follow the four objects.
        std::vector<BaseObject*> numbered(m_objects);
        if (m_kept.size() > before)
            numbered.insert(numbered.end(), m_kept.begin() + static_cast<long>(before), m_kept.end());
        GroupSets expected;
        for (const std::vector<int>& group : c.expected) {
            std::set<BaseObject*> members;
            for (int index : group)
                members.insert(numbered[static_cast<size_t>(index)]);
            expected.insert(members);
        }
        EXPECT_EQ(groups(), expected) << c.name;
        // Put back what the case removed, for the next one.
        for (int i = 0; i < 3; ++i)
            if (!m_track->getObjects().contains(at(i)))
                m_objects[static_cast<size_t>(i)] = crate();
    }
}

TEST_F(ObjectGroupTables, WholeGroupsAreRecognised)
{
    // Member order is irrelevant. A subset fails, and so does a list of the right length that
    // swaps a member for an outsider.
    table().createGroup(list({at(0), at(1), at(2)}));
    EXPECT_TRUE(table().isWholeGroup(list({at(2), at(0), at(1)})));
    EXPECT_FALSE(table().isWholeGroup(list({at(0), at(1)})));
    EXPECT_FALSE(table().isWholeGroup(list({at(0), at(1), at(3)})));
    EXPECT_FALSE(table().isWholeGroup(list({at(0)})));
}

TEST_F(ObjectGroupTables, GroupsRoundTripThroughTheLoadersChunk)
{
    table().createGroup(list({at(0), at(2)}));
    table().createGroup(list({at(1), at(3)}));
    const GroupSets saved = groups();
    const Bytes body = writtenGroupChunk(m_objects);
    // Two bytes of group count, then for each group a two-byte member count and two two-byte
    // indices: 2 + 2 * 6 = 14.
    EXPECT_EQ(body.size(), 2u + 2 * (2 + 2 * 2));
    // The dry run accepts the same bytes but must leave the table empty; the real load then
    // restores both groups.
    for (const bool dryRun : {true, false}) {
        EXPECT_EQ(loadGroupChunk(body, m_objects, dryRun), TrackLoader::kOk);
        EXPECT_EQ(groups(), dryRun ? GroupSets{} : saved) << dryRun;
    }
    table().clear();
    EXPECT_EQ(writtenGroupChunk(m_objects), fixture("grp_empty")) << "no groups: the two bytes of a zero count";
    // A group none of whose members is saved is not written; one with a single saved member is.
    table().createGroup(list({at(0), at(1)}));
    table().createGroup(list({at(2), at(3)}));
    // One group, two members, indices 0 and 1, each number high byte first. The group of objects 2
    // and 3 is left out of the count too.
    EXPECT_EQ(writtenGroupChunk({at(0), at(1)}), (Bytes{0, 1, 0, 2, 0, 0, 0, 1}));
    // Object 3 is the only one saved, so it is written as index 0, and its unsaved partner is
    // dropped from the member count.
    EXPECT_EQ(writtenGroupChunk({at(3)}), (Bytes{0, 1, 0, 1, 0, 0}));
}

// A kOk result does not mean that groups were formed: some records load without error yet yield
// none or only part of their groups. With kFormatError the table must stay empty.
TEST_F(ObjectGroupTables, RecordsFromAFileAreCheckedBeforeTheyGroup)
{
    struct Case {
        const char* record;
        int result;
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        {"grp_empty", TrackLoader::kOk, {}},
        {"grp_two_groups", TrackLoader::kOk, {{0, 1}, {2, 3}}},
        {"grp_twice", TrackLoader::kOk, {}},
        {"grp_outside", TrackLoader::kOk, {{0, 1}}},
        {"grp_moved", TrackLoader::kOk, {{0, 1}, {2, 3}}},
        {"grp_short", TrackLoader::kFormatError, {}},
        {"grp_lying_count", TrackLoader::kFormatError, {}},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture quiet;
        EXPECT_EQ(loadGroupChunk(fixture(c.record), m_objects), c.result) << c.record;
        GroupSets expected;
        for (const std::vector<int>& group : c.expected) {
            std::set<BaseObject*> members;
            for (int index : group)
                members.insert(at(index));
            expected.insert(members);
        }
        EXPECT_EQ(groups(), expected) << c.record;
    }
}

TEST_F(ObjectGroupTables, ARecordOfSixHundredGroupsFiveHundredAndMapsNoOther)
{
    std::vector<BaseObject*> objects(m_objects);
    while (objects.size() < 600)
        objects.push_back(crate());
    // Flags raised while the crates were being made would otherwise be blamed on the load in the
    // last check.
    m_editor->clearPendingFlags();
    EXPECT_EQ(loadGroupChunk(fixture("grp_600"), objects), TrackLoader::kOk);
    ASSERT_EQ(table().getGroupCount(), 1);
    const ObjectGroup* group = table().findGroup(objects[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getCount(), ObjectGroup::kMaxMembers);
    // Index 499 is the last one mapped and 500 the first without a group. The literal has to
    // follow kMaxMembers if that changes.
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(table().findGroup(objects[i]), i < 500 ? group : nullptr) << i;
    EXPECT_EQ(m_editor->getPendingFlags(), 0u) << "a load raises no editor warning";
}

TEST_F(ObjectGroupTables, TheTrackClearsItsGroupsWithItsObjects)
{
    table().createGroup(list({at(0), at(1)}));
    m_track->clearTrack();
    // Counts in the table itself, because groups() walks the track's objects and would come back
    // empty on a cleared track even if a group had stayed behind.
    EXPECT_EQ(table().getGroupCount(), 0);
}

} // namespace object_group_table_test

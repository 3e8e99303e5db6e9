// The frame's overlay texts: the projection into the 1280 x 720 menu space with its drop rules and
// the display's stretch, the list's send of the largest 31, its bound and its lock, and the texts
// shown from localised or literal formats that may not fit their values.
#include "Source/UserInterface/tOverlayTexts.h"

#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace overlay_texts_test {

using Vec3 = kz::Vector3<float>;

// A view in which a point's clip coordinates are the point itself with w = 1 (or w = z when
// perspective is set), so that the menu place follows directly from the position.
OverlayView flatView(float verticalScale = 1.0f, float aspectCorrection = 1.0f, bool perspective = false)
{
    OverlayView view;
    view.viewProjection.setIdentity();
    if (perspective) {
        // Points are row vectors here, so element [2][3] feeds z into w. The identity's [3][3]
        // must also go to 0, otherwise w would be z + 1 and the scales expected for depths 10 and
        // 20 would be off.
        view.viewProjection.m[2][3] = 1.0f;
        view.viewProjection.m[3][3] = 0.0f;
    }
    view.verticalScale = verticalScale;
    view.aspectCorrection = aspectCorrection;
    return view;
}

// The clip x (and y) whose menu place is the one given.
float clipX(float menuX)
{
    // Inverse of the horizontal mapping: menu x 0 to 1280 covers clip -1 to 1, so 640 gives 0 and
    // 1420 gives 1.21875.
    return menuX / 640.0f - 1.0f;
}
float clipY(float menuY)
{
    // Menu y grows downwards while clip y grows upwards, hence the subtraction from 720: menu 0
    // gives 1, 360 gives 0 and 720 gives -1.
    return (720.0f - menuY) / 360.0f - 1.0f;
}

// With w = 1 and a vertical scale of 1 the size passed in is the resulting scale, so the size
// column tests the limits directly.
TEST(OverlayTexts, TheProjectionDropsSmallFarAndOffScreenTextsAndFadesSmallOnes)
{
    struct Case {
        const char* what;
        Vec3 position;
        float size;
        bool added;
        float x, y, scale, alpha;
    };
    // Alpha rises linearly from scale 0.1 to 0.25: (0.175 - 0.1) / 0.15 = 0.5. The place may lie
    // up to 140 outside the 1280 x 720 space, so x runs from -140 to 1420 and y from -140 to 860;
    // the dropped cases lie 2 further out, clear of float rounding.
    const Case cases[] = {
        {"just below the smallest scale", Vec3(0, 0, 0.5f), 0.0999f, false, 0, 0, 0, 0},
        {"the smallest scale, transparent", Vec3(0, 0, 0.5f), 0.1f, true, 640, 360, 0.1f, 0.0f},
        {"half faded", Vec3(0, 0, 0.5f), 0.175f, true, 640, 360, 0.175f, 0.5f},
        {"opaque from 0.25", Vec3(0, 0, 0.5f), 0.25f, true, 640, 360, 0.25f, 1.0f},
        {"large", Vec3(0, 0, 0.5f), 7.0f, true, 640, 360, 7.0f, 1.0f},
        {"in front of the near plane", Vec3(0, 0, -0.01f), 1.0f, false, 0, 0, 0, 0},
        {"140 beyond the right edge", Vec3(clipX(1420), 0, 0.5f), 1.0f, true, 1420, 360, 1.0f, 1.0f},
        {"further right", Vec3(clipX(1422), 0, 0.5f), 1.0f, false, 0, 0, 0, 0},
        {"140 beyond the left edge", Vec3(clipX(-140), 0, 0.5f), 1.0f, true, -140, 360, 1.0f, 1.0f},
        {"further left", Vec3(clipX(-142), 0, 0.5f), 1.0f, false, 0, 0, 0, 0},
        {"140 above", Vec3(0, clipY(-140), 0.5f), 1.0f, true, 640, -140, 1.0f, 1.0f},
        {"further up", Vec3(0, clipY(-142), 0.5f), 1.0f, false, 0, 0, 0, 0},
        {"140 below", Vec3(0, clipY(860), 0.5f), 1.0f, true, 640, 860, 1.0f, 1.0f},
        {"further down", Vec3(0, clipY(862), 0.5f), 1.0f, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        OverlayTextEntry entry;
        EXPECT_EQ(projectOverlayText(flatView(), c.position, c.size, 0.0f, entry), c.added) << c.what;
        // The zeros in the rows of dropped cases only fill the columns; what the entry holds after
        // a false return is not checked.
        if (!c.added)
            continue;
        EXPECT_NEAR(entry.m_x, c.x, 0.01f) << c.what;
        EXPECT_NEAR(entry.m_y, c.y, 0.01f) << c.what;
        EXPECT_NEAR(entry.m_scale, c.scale, 1e-5f) << c.what;
        EXPECT_NEAR(entry.m_alpha, c.alpha, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(entry.m_depth, c.position.z) << c.what;
    }
}

TEST(OverlayTexts, DistanceScalesTheTextAndAPointBehindTheCameraIsDropped)
{
    // w = z: twice as far, half the size; the projection's vertical scale multiplies it.
    OverlayTextEntry near;
    OverlayTextEntry far;
    // The scale is vertical scale * size / w: 1.5 * 3.5 / 10 = 0.525 here, and 0.2625 at depth 20.
    // Both are above the 0.1 limit, so both are added.
    ASSERT_TRUE(projectOverlayText(flatView(1.5f, 1.0f, true), Vec3(0, 0, 10), 3.5f, 0.0f, near));
    ASSERT_TRUE(projectOverlayText(flatView(1.5f, 1.0f, true), Vec3(0, 0, 20), 3.5f, 0.0f, far));
    EXPECT_FLOAT_EQ(near.m_scale, 1.5f * 3.5f / 10.0f);
    EXPECT_FLOAT_EQ(far.m_scale, near.m_scale / 2.0f);
    // Behind the camera w is negative, and so is the scale.
    OverlayTextEntry behind;
    EXPECT_FALSE(projectOverlayText(flatView(1.5f, 1.0f, true), Vec3(0, 0, -10), 3.5f, 0.0f, behind));
    // A point in the camera's plane (w = 0) has no place.
    EXPECT_FALSE(projectOverlayText(flatView(1.5f, 1.0f, true), Vec3(0, 0, 0), 3.5f, 0.0f, behind));
}

TEST(OverlayTexts, TheOffsetLiftsByTheScaleAndANarrowerDisplayStretchesAboutTheMiddle)
{
    OverlayTextEntry lifted;
    // The offset is multiplied by the text's scale before it is taken off y: 2 * 10 = 20, so the
    // text moves from 300 up to 280.
    ASSERT_TRUE(projectOverlayText(flatView(), Vec3(0, clipY(300), 0.5f), 2.0f, 10.0f, lifted));
    EXPECT_NEAR(lifted.m_y, 300.0f - 2.0f * 10.0f, 0.01f);
    // 4:3 is r = 4/3: 180 goes to 120, the middle stays, 540 goes to 600.
    const float r = (3.0f * 16.0f) / (4.0f * 9.0f);
    // The distance from the middle line is multiplied by r: 360 + (180 - 360) * 4/3 = 120. The
    // input is the place before the stretch.
    for (const auto& [from, to] : {std::pair{180.0f, 120.0f}, {360.0f, 360.0f}, {540.0f, 600.0f}}) {
        OverlayTextEntry entry;
        ASSERT_TRUE(projectOverlayText(flatView(1.0f, r), Vec3(0, clipY(from), 0.5f), 1.0f, 0.0f, entry)) << from;
        EXPECT_NEAR(entry.m_y, to, 0.01f) << from;
    }
}

// The id is repeated in the text, so a test can tell whether an entry and its shown text still
// belong together after sorting.
OverlayTextEntry withScale(float scale, int32_t id)
{
    OverlayTextEntry entry;
    entry.m_id = id;
    entry.m_scale = scale;
    entry.m_text = ("text " + std::to_string(id)).c_str();
    return entry;
}

TEST(OverlayTexts, TheLargest31AreSentSmallestFirstAndTheListEmpties)
{
    OverlayTextList list;
    // Scales 1 to 40 in a mixed order.
    for (int32_t i = 0; i < 40; ++i) {
        // 17 and 40 share no factor, so the 40 steps give each id from 1 to 40 exactly once,
        // starting 1, 18, 35, 12.
        const int32_t id = (i * 17) % 40 + 1;
        ASSERT_TRUE(list.append(withScale(static_cast<float>(id), id)));
    }
    // Not ready: nothing is sent and the list is kept.
    int sends = 0;
    list.send(false, [&](const OverlayTextEntry* const*, const kz::String*, int32_t) { ++sends; });
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(list.getCount(), 40);
    std::vector<int32_t> ids;
    std::vector<std::string> texts;
    // The two arrays run in parallel: shown[i] is the finished text of entries[i].
    list.send(true, [&](const OverlayTextEntry* const* entries, const kz::String* shown, int32_t count) {
        ++sends;
        for (int32_t i = 0; i < count; ++i) {
            ids.push_back(entries[i]->m_id);
            texts.push_back(shown[i].getData());
        }
    });
    ASSERT_EQ(sends, 1);
    ASSERT_EQ(ids.size(), 31u);
    for (int32_t i = 0; i < 31; ++i) {
        // Of the scales 1 to 40 the smallest nine are left out, so the first sent is 10 and the
        // last is 40.
        EXPECT_EQ(ids[static_cast<size_t>(i)], 10 + i);
        EXPECT_EQ(texts[static_cast<size_t>(i)], "text " + std::to_string(10 + i));
    }
    // The nine entries that were not sent are discarded as well; they do not carry over to the
    // next frame.
    EXPECT_EQ(list.getCount(), 0);
    // An empty list sends nothing.
    list.send(true, [&](const OverlayTextEntry* const*, const kz::String*, int32_t) { ++sends; });
    EXPECT_EQ(sends, 1);
}

TEST(OverlayTexts, AFrameKeepsAtMost4096TextsAndSaysSoOnce)
{
    OverlayTextList list;
    zvtest::LogCapture log;
    for (int32_t i = 0; i < OverlayTextList::kMaxEntries; ++i)
        ASSERT_TRUE(list.append(withScale(1.0f, i)));
    // Two refusals in the same frame, so that the count of log lines below can show that the
    // second one stays silent.
    EXPECT_FALSE(list.append(withScale(1.0f, -1)));
    EXPECT_FALSE(list.append(withScale(1.0f, -2)));
    EXPECT_EQ(list.getCount(), OverlayTextList::kMaxEntries);
    list.send(true, [](const OverlayTextEntry* const*, const kz::String*, int32_t) {});
    // The next frame has its room again.
    EXPECT_TRUE(list.append(withScale(1.0f, 0)));
    EXPECT_EQ(zvtest::countInLog(log.finish(), "further texts are dropped"), 1);
}

TEST(OverlayTexts, TextsFromFormatsThatDoNotFitTheirValuesAreShownAsWrittenAndLoggedOncePerId)
{
    kz::ServiceRegistry registry;
    kz::localization::LocalizatorImpl strings(126);
    strings.addString(kz::String("DISTANCE_LABEL"), new kz::String("%.1f m"));
    strings.addString(kz::String("BROKEN_LABEL"), new kz::String("%s is %n"));
    // Text ids are looked up through this service, so it has to be registered before the first
    // send.
    kz::registerService(&strings, kz::ServiceLocalizator);
    struct Case {
        const char* textId;
        const char* text;
        OverlayValues values;
        const char* shown;
    };
    // 12.25 is exact in binary, so one decimal is a tie that rounds to the even digit, 12.2.
    // Formats whose conversions do not match the float values, in kind or number, come out
    // unchanged, percent signs included.
    const Case cases[] = {
        {"DISTANCE_LABEL", "", {{12.25f}, 1}, "12.2 m"},
        {"DISTANCE_LABEL", "", {}, "%.1f m"},
        {"BROKEN_LABEL", "", {{1.0f}, 1}, "%s is %n"},
        {"BROKEN_LABEL", "", {{2.0f}, 1}, "%s is %n"},
        {"", "%.0f of %.0f, %.0f%%", {{1.0f, 2.0f, 50.0f}, 3}, "1 of 2, 50%"},
        // A format from a track file that asks for more than it is given.
        {"", "%f %f %f %f", {{1.0f, 2.0f}, 2}, "%f %f %f %f"},
        {"", "%d laps", {{3.0f}, 1}, "%d laps"},
        {"", "plain", {}, "plain"},
    };
    OverlayTextList list;
    zvtest::LogCapture log;
    for (const Case& c : cases) {
        OverlayTextEntry entry;
        entry.m_textId = c.textId;
        entry.m_text = c.text;
        // The count limits what a format may use, not the array: all three values are copied
        // below, yet four conversions against a count of 2 must be refused.
        entry.m_valueCount = c.values.count;
        for (int i = 0; i < 3; ++i)
            entry.m_values[i] = c.values.values[i];
        ASSERT_TRUE(list.append(entry));
        std::string shown;
        // Sending after each append empties the list, so every case is seen alone and texts[0] is
        // its own.
        list.send(true, [&](const OverlayTextEntry* const*, const kz::String* texts, int32_t count) {
            ASSERT_EQ(count, 1);
            shown = texts[0].getData();
        });
        EXPECT_EQ(shown, c.shown) << c.textId << c.text;
    }
    const std::string lines = log.finish();
    // Two cases use this id with different values, yet only one line is expected: the id decides
    // whether a misfit was already logged.
    EXPECT_EQ(zvtest::countInLog(lines, "'BROKEN_LABEL' does not fit"), 1) << lines;
    EXPECT_EQ(zvtest::countInLog(lines, "'%f %f %f %f' does not fit"), 1) << lines;
    EXPECT_EQ(zvtest::countInLog(lines, "'%d laps' does not fit"), 1) << lines;
    // The total of three also shows that DISTANCE_LABEL without values is not logged: a text given
    // no values is shown as written and does not count as a misfit.
    EXPECT_EQ(zvtest::countInLog(lines, "does not fit"), 3) << lines;
    // The localizator is a local object, so its registration must end before it is destroyed at
    // the end of the test.
    kz::unregisterService(kz::ServiceLocalizator);
}

TEST(OverlayTexts, ALongTextIsCutAtACharacterWithin512Bytes)
{
    OverlayTextList list;
    OverlayTextEntry entry;
    // 511 bytes, then two-byte characters: the cut may not split one.
    const std::string text = std::string(511, 'a') + "\xC3\xA9\xC3\xA9";
    // The text has 515 bytes. A plain cut at 512 would keep the lead byte 0xC3 without its second
    // byte, which is invalid UTF-8, so the result falls back to 511.
    entry.m_text = text.c_str();
    ASSERT_TRUE(list.append(entry));
    std::string shown;
    list.send(true,
              [&](const OverlayTextEntry* const*, const kz::String* texts, int32_t) { shown = texts[0].getData(); });
    EXPECT_EQ(shown, std::string(511, 'a'));
}

TEST(OverlayTexts, LabelIdsOfThingsThatAreNoObjectsAreNegativeAndDistinct)
{
    // The results follow -(4 * first + second + 1), for example -(4 * 1 + 2 + 1) = -7. Starting at
    // -1 keeps them clear of the object labels, which begin at 0.
    EXPECT_EQ(overlayUnownedLabelId(0, 0), -1);
    EXPECT_EQ(overlayUnownedLabelId(1, 0), -5);
    EXPECT_EQ(overlayUnownedLabelId(1, 2), -7);
    EXPECT_EQ(overlayUnownedLabelId(2, 0), -9);
    // Without a track an object has handle 0: its labels are 0, 1 and 2.
    EXPECT_EQ(overlayLabelId(nullptr, 2), 2);
}

TEST(OverlayTexts, WritersOnOtherThreadsAndTheSenderShareTheList)
{
    OverlayTextList list;
    std::atomic<int> done{0};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            // The ids of the writers do not overlap, as each uses 2000 of its own 10000. The
            // scales repeat after 97 entries, so equal scales occur and the order check has to
            // allow them.
            for (int i = 0; i < 2000; ++i)
                if (list.append(withScale(static_cast<float>(i % 97), w * 10000 + i)))
                    ++written;
            ++done;
        });
    int sent = 0;
    bool ordered = true;
    // Runs inside send on the test's own thread, so the plain variables sent and ordered need no
    // lock.
    const OverlayTextList::Sender sender = [&](const OverlayTextEntry* const* entries, const kz::String*,
                                               int32_t count) {
        for (int32_t i = 1; i < count; ++i)
            ordered = ordered && entries[i - 1]->m_scale <= entries[i]->m_scale;
        sent += count;
    };
    // Sends compete with the appends for as long as a writer is still running.
    while (done.load() < 3)
        list.send(true, sender);
    for (std::thread& writer : writers)
        writer.join();
    // Only after the joins is it certain that no append can follow, so this send takes the
    // remainder and the list must end up empty.
    list.send(true, sender);
    EXPECT_TRUE(ordered);
    EXPECT_GT(sent, 0);
    // Not an equality: a send passes on at most 31 entries and drops the others it found.
    EXPECT_LE(sent, written.load());
    EXPECT_EQ(list.getCount(), 0);
}

} // namespace overlay_texts_test

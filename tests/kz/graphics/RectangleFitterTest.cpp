/*
 * Checks a packer that places rectangles in an area and keeps the remaining space as a list of
 * free rectangles. The tests call fit in its two ways of splitting, guillotine and power of two,
 * and then read positions, placed rectangles and free rectangles back. Small cases compare exact
 * results, others edit the free list directly, and the last one runs many random requests and
 * checks that nothing overlaps or leaves the area.
 */
#include "kz/graphics/kzRectangleFitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace fitter {

using Rect = kz::RectangleFitter::FitterRect;
using Box = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// Copies the free rectangles into plain tuples, in the order the packer lists them, so that tests
// can compare them by value and not by pointer.
std::vector<Box> freeBoxes(const kz::RectangleFitter& packer)
{
    std::vector<Rect*> rects;
    packer.collectFreeRectangles(rects);
    std::vector<Box> boxes;
    for (const Rect* r : rects)
        boxes.emplace_back(r->m_x, r->m_y, r->m_width, r->m_height);
    return boxes;
}

// Boxes are half open, so sharing an edge is no overlap: {0, 0, 64, 32} and {64, 0, 192, 32} touch
// at x = 64, and 64 < 0 + 64 is false.
bool overlaps(const Box& a, const Box& b)
{
    const auto [ax, ay, aw, ah] = a;
    const auto [bx, by, bw, bh] = b;
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

} // namespace fitter

using fitter::Box;
using fitter::Rect;

// The free space left by one fit, in ascending key order.
TEST(RectangleFitter, SplitsLeaveTheExpectedFreeRectangles)
{
    struct Case {
        const char* name;
        int32_t width, height;
        bool guillotine;
        std::vector<Box> free;
    };
    // The guillotine split of 64 x 32 leaves the 192 x 32 strip to its right and the full-width
    // 256 x 224 below. The power of two split halves 256 to 128 and then to 64, leaving two pieces
    // at both steps; with the placed 64 x 64 the areas add up to 65536 again: 4096 + 4096 + 8192 +
    // 16384 + 32768.
    const Case cases[] = {
        {"whole area", 256, 256, true, {}},
        {"guillotine", 64, 32, true, {{64, 0, 192, 32}, {0, 32, 256, 224}}},
        {"power of two", 64, 64, false, {{0, 64, 64, 64}, {64, 0, 64, 128}, {0, 128, 128, 128}, {128, 0, 128, 256}}},
        // A request of 40 x 20 reserves a 64 x 32 cell.
        {"guillotine cell", 40, 20, true, {{64, 0, 192, 32}, {0, 32, 256, 224}}},
    };
    for (const Case& c : cases) {
        kz::RectangleFitter packer(256, 256);
        Rect rect(0, 0, c.width, c.height);
        // The constructor has already put 0 here, so the position is spoiled first; the zeros
        // checked below can then come only from fit.
        rect.m_x = rect.m_y = -1;
        ASSERT_TRUE(packer.fit(&rect, c.guillotine)) << c.name;
        EXPECT_EQ(rect.m_x, 0) << c.name;
        EXPECT_EQ(rect.m_y, 0) << c.name;
        EXPECT_EQ(fitter::freeBoxes(packer), c.free) << c.name;
        EXPECT_EQ(packer.getFreeCount(), int32_t(c.free.size())) << c.name;
        ASSERT_EQ(packer.getPlacedRectangles().size(), 1u) << c.name;
    }
}

TEST(RectangleFitter, FullAreaThenNoRoom)
{
    kz::RectangleFitter packer(256, 256);
    Rect first(0, 0, 256, 256);
    Rect second(0, 0, 1, 1);
    EXPECT_TRUE(packer.fit(&first, false));
    EXPECT_EQ(packer.getFreeCount(), 0);
    // The refused request must leave the list of placed rectangles as it was.
    EXPECT_FALSE(packer.fit(&second, false));
    EXPECT_EQ(packer.getPlacedRectangles().size(), 1u);
}

TEST(RectangleFitter, RectanglesWithoutAreaFitUnrecorded)
{
    kz::RectangleFitter packer(64, 64);
    Rect flat(5, 6, 0, 10);
    Rect thin(5, 6, 10, 0);
    // A side of 0 succeeds without using space: the position given by the caller stays, nothing is
    // recorded and the whole area remains one free rectangle.
    EXPECT_TRUE(packer.fit(&flat, true));
    EXPECT_TRUE(packer.fit(&thin, false));
    EXPECT_EQ(flat.m_x, 5);
    EXPECT_TRUE(packer.getPlacedRectangles().empty());
    EXPECT_EQ(packer.getFreeCount(), 1);
}

TEST(RectangleFitter, EqualAreasAreTakenInInsertionOrder)
{
    // An area of 0 x 0 has no room of its own, so the fit below can use only the rectangles
    // inserted here. They pass to the packer, and the test does not delete them.
    kz::RectangleFitter packer(0, 0);
    packer.insertFreeRect(new Rect(100, 0, 32, 32));
    packer.insertFreeRect(new Rect(0, 200, 32, 32));
    packer.insertFreeRect(new Rect(300, 0, 32, 32));
    Rect a(0, 0, 16, 16);
    ASSERT_TRUE(packer.fit(&a, true));
    // The first one inserted is neither the leftmost nor the last, so a choice by position would
    // show.
    EXPECT_EQ(a.m_x, 100);
    EXPECT_EQ(a.m_y, 0);
}

TEST(RectangleFitter, ResetStartsAgainAtTheCorner)
{
    kz::RectangleFitter packer(128, 128);
    Rect a(0, 0, 64, 64);
    Rect b(0, 0, 64, 64);
    ASSERT_TRUE(packer.fit(&a, false));
    ASSERT_TRUE(packer.fit(&b, false));
    EXPECT_NE(std::make_pair(b.m_x, b.m_y), std::make_pair(0, 0));
    packer.reset();
    EXPECT_TRUE(packer.getPlacedRectangles().empty());
    Rect c(0, 0, 128, 128);
    // A request for the full area fits only if reset has joined the split space into one rectangle
    // again.
    ASSERT_TRUE(packer.fit(&c, false));
    EXPECT_EQ(c.m_x, 0);
    EXPECT_EQ(c.m_y, 0);
}

TEST(RectangleFitter, RemovedFreeRectangleLeavesTheOthersInOrder)
{
    kz::RectangleFitter packer(0, 0);
    std::vector<Rect*> rects;
    for (int i = 0; i < 8; ++i) {
        // The widths repeat as 4, 5, 6, so several rectangles have the same area: numbers 0, 3 and
        // 6 all measure 4 x 4. Removing 3 and 0 must therefore find the very object and not just
        // an equal key.
        rects.push_back(new Rect(i * 10, 0, 4 + i % 3, 4));
        packer.insertFreeRect(rects.back());
    }
    ASSERT_TRUE(packer.removeFreeRect(rects[3]));
    // A removed rectangle belongs to the caller again and has to be deleted here.
    delete rects[3];
    ASSERT_TRUE(packer.removeFreeRect(rects[0]));
    delete rects[0];
    Rect stranger(0, 0, 4, 4);
    // Number 6, of the same size, is still in the list, so the refusal shows that rectangles are
    // told apart by address.
    EXPECT_FALSE(packer.removeFreeRect(&stranger));

    std::vector<Rect*> left;
    packer.collectFreeRectangles(left);
    ASSERT_EQ(left.size(), 7u);  // the area's own 0 x 0 rectangle and six of the eight
    for (size_t i = 1; i < left.size(); ++i)
        EXPECT_LE(left[i - 1]->getKey(), left[i]->getKey());
}

// Whatever the order and size of the requests, and whether or not the area is a power of two,
// placed rectangles and free rectangles stay inside the area and never share a pixel.
TEST(RectangleFitter, PlacementsNeverOverlapOrLeaveTheArea)
{
    // A fixed seed makes the generator produce the same numbers on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (const auto& [width, height] : {std::pair{256, 256}, std::pair{200, 150}, std::pair{256, 48}, std::pair{100, 300}}) {
        for (bool guillotine : {true, false}) {
            kz::RectangleFitter packer(width, height);
            std::vector<std::unique_ptr<Rect>> requests;
            std::vector<Box> placed;
            for (int i = 0; i < 300; ++i) {
                std::uniform_int_distribution<int32_t> side(1, 70);
                // Allocated one by one, so that the address passed to fit stays valid while the
                // vector grows.
                requests.push_back(std::make_unique<Rect>(0, 0, side(random), side(random)));
                Rect& r = *requests.back();
                // A refusal is no failure, and the loop goes on because a smaller request may
                // still fit.
                if (!packer.fit(&r, guillotine))
                    continue;
                const Box box{r.m_x, r.m_y, r.m_width, r.m_height};
                ASSERT_GE(r.m_x, 0);
                ASSERT_GE(r.m_y, 0);
                ASSERT_LE(r.m_x + r.m_width, width) << width << "x" << height << " " << guillotine;
                ASSERT_LE(r.m_y + r.m_height, height) << width << "x" << height << " " << guillotine;
                for (const Box& other : placed)
                    ASSERT_FALSE(fitter::overlaps(box, other)) << width << "x" << height << " " << guillotine;
                placed.push_back(box);
            }
            // Without this, a packer that refused everything would pass the checks above.
            EXPECT_FALSE(placed.empty());
            for (const Box& free : fitter::freeBoxes(packer)) {
                const auto [x, y, w, h] = free;
                EXPECT_LE(x + w, width);
                EXPECT_LE(y + h, height);
                for (const Box& other : placed)
                    EXPECT_FALSE(fitter::overlaps(free, other)) << width << "x" << height << " " << guillotine;
            }
        }
    }
}

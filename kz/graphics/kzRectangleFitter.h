#pragma once

#include <cstdint>
#include <vector>

namespace kz {

// Packs rectangles into one larger area. The free space is a set of free rectangles kept in a
// search tree by key (their area); a request takes the smallest free rectangle that holds it and
// the rest is split off as new free rectangles, either in guillotine cuts or in power-of-two
// halves.
class RectangleFitter {
public:
    // A rectangle to place, or a free rectangle of the fitter. Callers derive their own to carry
    // a payload and may give it another key.
    struct FitterRect {
        FitterRect() = default;
        FitterRect(int32_t x, int32_t y, int32_t width, int32_t height)
            : m_x(x), m_y(y), m_width(width), m_height(height)
        {
        }
        virtual ~FitterRect() = default;
        // Compared unsigned; width x height unless a derived rectangle says otherwise.
        virtual uint32_t getKey() const { return uint32_t(m_width) * uint32_t(m_height); }

        int32_t m_x = 0;
        int32_t m_y = 0;
        int32_t m_width = 0;
        int32_t m_height = 0;
    };

    // One free rectangle of the whole area.
    RectangleFitter(int32_t width, int32_t height);
    // Deletes the free rectangles; placed rectangles belong to their callers.
    ~RectangleFitter();
    RectangleFitter(const RectangleFitter&) = delete;
    RectangleFitter& operator=(const RectangleFitter&) = delete;

    // Places the rectangle at the corner of the first free rectangle, in ascending key order,
    // that holds it, and records it as placed. A rectangle without area fits without being
    // placed or recorded; false when no free rectangle holds it. The split is a guillotine cut
    // when guillotine is set and power-of-two halving otherwise.
    bool fit(FitterRect* rect, bool guillotine);

    // Adds a free rectangle, which the fitter owns from then on.
    void insertFreeRect(FitterRect* rect);
    // Takes a free rectangle out; the caller deletes it. False when it is not one of the fitter's.
    bool removeFreeRect(FitterRect* rect);

    // Appends the free rectangles in ascending key order; equal keys in the order they entered.
    void collectFreeRectangles(std::vector<FitterRect*>& out) const;

    // Deletes every free rectangle, forgets the placed ones and starts again with the whole area.
    void reset();

    const std::vector<FitterRect*>& getPlacedRectangles() const { return m_placed; }
    int32_t getFreeCount() const { return m_freeCount; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }

    // The smallest power of two not below x; 1 for x of 1 or less.
    static uint32_t ceilPow2(uint32_t x);

private:
    struct Node {
        Node* m_parent = nullptr;
        Node* m_left = nullptr;
        Node* m_right = nullptr;
        uint32_t m_key = 0;
        FitterRect* m_rect = nullptr;
    };

    // Links the node below start: a lower key goes left, an equal or higher key right.
    static void attach(Node* start, Node* node);
    Node* findNode(const FitterRect* rect, uint32_t key) const;
    // Detaches the node, puts its subtrees back below its parent and deletes it.
    void removeNode(Node* node);
    void splitGuillotine(FitterRect& free, uint32_t cellWidth, uint32_t cellHeight);
    void splitPowerOfTwo(FitterRect& free, uint32_t cellWidth, uint32_t cellHeight);
    void deleteFreeRectangles();

    // The root holds no rectangle and has key 0, so every entry lies in its right subtree.
    Node m_root;
    int32_t m_freeCount = 0;
    std::vector<FitterRect*> m_placed;
    int32_t m_width;
    int32_t m_height;
};

} // namespace kz

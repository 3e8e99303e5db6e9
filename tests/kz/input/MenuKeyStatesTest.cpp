#include "kz/input/kzMenuKeyStates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using kz::MenuKeyStates;

namespace {

// Stands in for a menu movie: passes a key event on only when the block says it changed.
struct Movie {
    void notifyKeyEvent(uint32_t key, bool down, uint32_t user)
    {
        if (m_keys.update(user, key, down))
            m_passed.push_back({key, down, user});
    }
    struct Passed {
        uint32_t key;
        bool down;
        uint32_t user;
        bool operator==(const Passed& other) const
        {
            return key == other.key && down == other.down && user == other.user;
        }
    };
    MenuKeyStates m_keys;
    std::vector<Passed> m_passed;
};

} // namespace

TEST(MenuKeyStatesTest, OnlyChangesArePassedOn)
{
    Movie movie;
    movie.notifyKeyEvent(5, true, 0);
    movie.notifyKeyEvent(5, true, 0);
    movie.notifyKeyEvent(5, true, 1);  // the same key of another user is its own byte
    movie.notifyKeyEvent(5, false, 0);
    movie.notifyKeyEvent(5, false, 0);
    movie.notifyKeyEvent(255, true, 3);
    EXPECT_EQ(movie.m_passed, (std::vector<Movie::Passed>{{5, true, 0}, {5, true, 1}, {5, false, 0}, {255, true, 3}}));
    EXPECT_TRUE(movie.m_keys.isDown(3, 255));
    EXPECT_FALSE(movie.m_keys.isDown(0, 5));

    // Outside the block nothing is stored or passed on.
    EXPECT_FALSE(movie.m_keys.update(4, 0, true));
    EXPECT_FALSE(movie.m_keys.update(0, 256, true));
    EXPECT_FALSE(movie.m_keys.isDown(4, 0));
}

// A key held across a reload gives the new movie one release and no press.
TEST(MenuKeyStatesTest, ReloadCarriesTheBlockOver)
{
    auto oldMovie = std::make_unique<Movie>();
    oldMovie->notifyKeyEvent(21, true, 1);
    MenuKeyStates::Block buffer;
    oldMovie->m_keys.save(buffer);
    oldMovie.reset();
    EXPECT_EQ(buffer[1 * 256 + 21], 1);

    auto newMovie = std::make_unique<Movie>();
    newMovie->m_keys.restore(buffer);
    newMovie->notifyKeyEvent(21, true, 1);
    newMovie->notifyKeyEvent(21, false, 1);
    newMovie->notifyKeyEvent(21, false, 1);
    EXPECT_EQ(newMovie->m_passed, (std::vector<Movie::Passed>{{21, false, 1}}));
}

TEST(MenuKeyStatesTest, SaveCopiesTheWholeBlockInItsLayout)
{
    MenuKeyStates keys;
    MenuKeyStates::Block buffer;
    std::memset(buffer, 0xAB, sizeof(buffer));
    keys.save(buffer);
    for (uint8_t byte : buffer)
        ASSERT_EQ(byte, 0);

    keys.update(0, 0, true);
    keys.update(2, 17, true);
    keys.update(3, 255, true);
    keys.save(buffer);
    int set = 0;
    for (uint8_t byte : buffer)
        set += byte;
    EXPECT_EQ(set, 3);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[2 * 256 + 17], 1);
    EXPECT_EQ(buffer[1023], 1);
    keys.clear();
    EXPECT_FALSE(keys.isDown(2, 17));
}

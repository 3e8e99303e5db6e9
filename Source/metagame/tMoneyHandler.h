#pragma once

#include <cstdint>

class ProfileStore;

// The profile's money: the balance, the totals ever earned and spent, the latest incomes that the
// results menus list and the balance from which they animate the counter. The menus and the
// statistics handler read and set the members directly.
class MoneyHandler {
public:
    enum MoneySource : int32_t {
        SourceGrind = 0,
        SourceMedal = 1,
        SourceSponsor = 2,
        SourceAchievement = 3,
        SourceGearSale = 4,
        SourcePlatinumGroupBonus = 5,
        SourceMultiplayerLevel = 6,
    };

    struct Income {
        int32_t m_amount = 0;
        int32_t m_source = 0;
        int32_t m_detail = 0;
    };

    static constexpr uint32_t kIncomeCount = 10;

    explicit MoneyHandler(ProfileStore& store);

    void load();
    // "Money", "MoneyEarned" and "MoneySpent" into the current profile.
    void save();
    // A negative amount lowers the balance and the earnings as it is.
    void earnMoney(int32_t amount, int32_t source, int32_t detail);
    // The balance never goes below 0; the whole amount counts as spent.
    void spendMoney(int32_t amount);
    void reset();
    // A new batch of incomes, from the current balance (before a run's payout).
    void startIncomeBatch();

    Income m_lastIncomes[kIncomeCount];
    uint32_t m_lastIncomesHead = 0;
    uint32_t m_lastIncomesNext = 0;
    uint32_t m_lastIncomesCount = 0;
    int64_t m_moneyEarned = 0;
    int64_t m_moneySpent = 0;
    int64_t m_money = 0;
    int64_t m_moneyBeforeRun = 0;

private:
    void clearCounters();

    ProfileStore& m_store;
};

/*
 * Keeps the current profile's balance and running totals in memory, mirrors them into the profile
 * store and remembers the latest incomes in a ring. Loading fills the totals; earning and spending
 * change them and save at once. The ring and the balance the counter starts from live in memory
 * only, so a load or reset starts them afresh.
 */
#include "Source/metagame/tMoneyHandler.h"

#include "Source/metagame/tProfileNotices.h"
#include "Source/metagame/tProfileStore.h"

MoneyHandler::MoneyHandler(ProfileStore& store) : m_store(store) {}

void MoneyHandler::clearCounters()
{
    m_money = 0;
    m_moneyEarned = 0;
    m_moneySpent = 0;
    m_moneyBeforeRun = 0;
    m_lastIncomesHead = 0;
    m_lastIncomesNext = 0;
    m_lastIncomesCount = 0;
}

void MoneyHandler::load()
{
    // The ring's entries stay: only its counters say what it holds.
    clearCounters();
    kz::system::Profile* profile = ProfileStore::getCurrentProfile();
    if (profile == nullptr)
        return;
    // A total is taken only when its read succeeds; otherwise it keeps the 0 from clearCounters.
    uint64_t value = 0;
    if (m_store.readU64("Money", value, profile))
        m_money = static_cast<int64_t>(value);
    if (m_store.readU64("MoneyEarned", value, profile))
        m_moneyEarned = static_cast<int64_t>(value);
    if (m_store.readU64("MoneySpent", value, profile))
        m_moneySpent = static_cast<int64_t>(value);
    m_moneyBeforeRun = m_money;
}

void MoneyHandler::save()
{
    m_store.writeU64("Money", static_cast<uint64_t>(m_money));
    m_store.writeU64("MoneyEarned", static_cast<uint64_t>(m_moneyEarned));
    m_store.writeU64("MoneySpent", static_cast<uint64_t>(m_moneySpent));
}

void MoneyHandler::earnMoney(int32_t amount, int32_t source, int32_t detail)
{
    profileNotices().moneyEarned(amount, source, detail);
    m_money += amount;
    m_moneyEarned += amount;
    save();
    // A full ring gives up its oldest entry first. With ten entries and both indices at 0, the
    // eleventh income moves the head to 1, overwrites slot 0 and leaves the count at 10.
    if (m_lastIncomesCount == kIncomeCount) {
        m_lastIncomesHead = (m_lastIncomesHead + 1) % kIncomeCount;
        --m_lastIncomesCount;
    }
    m_lastIncomes[m_lastIncomesNext] = Income{amount, source, detail};
    m_lastIncomesNext = (m_lastIncomesNext + 1) % kIncomeCount;
    ++m_lastIncomesCount;
}

void MoneyHandler::spendMoney(int32_t amount)
{
    m_moneyBeforeRun = m_money;
    m_moneySpent += amount;
    m_money -= amount;
    // Spending 150 from a balance of 100 leaves 0, yet adds 150 to the total spent.
    if (m_money < 0)
        m_money = 0;
    save();
}

void MoneyHandler::reset()
{
    clearCounters();
    save();
}

void MoneyHandler::startIncomeBatch()
{
    m_lastIncomesHead = 0;
    m_lastIncomesNext = 0;
    m_lastIncomesCount = 0;
    m_moneyBeforeRun = m_money;
}

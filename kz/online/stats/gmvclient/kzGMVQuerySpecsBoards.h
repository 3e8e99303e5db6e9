#pragma once

#include "kz/online/stats/kzQuerySpecs.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"

#include <cstdint>
#include <list>

namespace kz::online {

// Fills one of the player-statistics service's query lists, bound at reset: a board is taken
// once, and a stat goes to the board added last.
template <typename Query, std::list<Query>& (GMVPlayerStatsService::*List)()>
class GMVQuerySpecsOf : public QuerySpecs {
public:
    void reset() override
    {
        GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
        m_queries = service != nullptr ? &(service->*List)() : nullptr;
        if (m_queries != nullptr)
            m_queries->clear();
    }

    void addBoard(uint32_t boardId, uint32_t resetFrequency) override
    {
        if (m_queries == nullptr)
            return;
        for (const Query& query : *m_queries)
            if (query.m_boardID == boardId)
                return;
        Query query;
        query.m_boardID = boardId;
        query.m_resetFrequency = resetFrequency;
        m_queries->push_back(query);
    }

    void addStat(uint32_t statId) override
    {
        if (m_queries != nullptr && !m_queries->empty())
            m_queries->back().m_statIDs.push_back(statId);
    }

private:
    std::list<Query>* m_queries = nullptr;
};

} // namespace kz::online

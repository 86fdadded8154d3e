#pragma once
// The till's dialogs answered from a script: each call takes the next scripted answer
// (none when the script is used up, as a dismissed sheet) and records what it was asked.
#include "features/pos/pos_dialogs.h"

#include <QList>

#include <deque>

namespace mirevo::test {

class ScriptedPosDialogs final : public PosDialogs
{
public:
    std::deque<std::optional<int>> partAnswers;
    QList<PartChoiceRequest> partRequests;

    QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) override
    {
        partRequests << request;
        std::optional<int> answer;
        if (!partAnswers.empty()) {
            answer = partAnswers.front();
            partAnswers.pop_front();
        }
        co_return answer;
    }
};

} // namespace mirevo::test

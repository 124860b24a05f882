#include "DurUDOr/PageMessage.h"

#include "helpers/JsonDepth.h"

namespace DurUDOr {

bool IsAcceptablePageMessage(const std::string& text)
{
    return text.size() <= kMaxPageMessageBytes && !QV::jsonNestsDeeperThan(text);
}

bool LogBudget::Take(Clock::time_point now, unsigned* dropped)
{
    if (!mStarted || now - mWindowStart >= mWindow) {
        mStarted = true;
        mWindowStart = now;
        mUsed = 0;
    }
    if (mUsed >= mLines) {
        ++mDropped;
        return false;
    }
    ++mUsed;
    if (dropped)
        *dropped = mDropped;
    mDropped = 0;
    return true;
}

} // namespace DurUDOr

#include "shell/desktop/launch_limit.hpp"

#include <utility>

namespace shell {

Admission LaunchLimit::admit(Clock::time_point now)
{
    refill(now);
    if (m_allowance > 0) {
        --m_allowance;
        m_refusing = false;
        return Admission::Start;
    }
    // Every refusal starts the wait over, so asking without a pause never earns a launch back.
    m_refill_since = now;
    return std::exchange(m_refusing, true) ? Admission::Refuse : Admission::RefuseFirst;
}

void LaunchLimit::refill(Clock::time_point now)
{
    if (!m_refill_since || now <= *m_refill_since) {
        if (!m_refill_since)
            m_refill_since = now;
        return;
    }
    auto const periods = (now - *m_refill_since) / m_rule.refill;
    if (periods >= m_rule.burst - m_allowance) {
        // Full again: time spent full is not saved up for later.
        m_allowance = m_rule.burst;
        m_refill_since = now;
        return;
    }
    m_allowance += static_cast<int>(periods);
    *m_refill_since += periods * m_rule.refill;
}

}  // namespace shell

/*
 * Keeps a next due time for each held key that has a pace, and moves it on as repeats are handed
 * out.
 */
#include "KeyRepeat.h"

#include <algorithm>

namespace engine {

namespace {
// Frame times are sums of 1000/F, a hair off the exact millisecond.
constexpr double kSlackMs = 1e-6;
} // namespace

void KeyRepeat::setPace(const std::string& key, Pace pace) {
    // Written as a negation to refuse NaN too; a period of zero would keep the loop in due() from
    // ending.
    if (!(pace.periodMs > 0)) return;
    for (auto& [k, p] : paces_)
        if (k == key) {
            p = pace;
            return;
        }
    paces_.emplace_back(key, pace);
}

void KeyRepeat::press(const std::string& key, double nowMs) {
    auto pace = std::find_if(paces_.begin(), paces_.end(), [&](const auto& p) { return p.first == key; });
    if (pace == paces_.end()) return;
    // Pressing again restarts the delay instead of holding the key twice.
    release(key);
    held_.push_back({key, nowMs + pace->second.delayMs, pace->second.periodMs});
}

void KeyRepeat::release(const std::string& key) {
    std::erase_if(held_, [&](const Held& h) { return h.key == key; });
}

std::vector<std::string> KeyRepeat::due(double nowMs) {
    std::vector<std::string> out;
    for (auto& h : held_)
        while (h.nextMs <= nowMs + kSlackMs) {
            out.push_back(h.key);
            h.nextMs += h.periodMs;
        }
    return out;
}

} // namespace engine

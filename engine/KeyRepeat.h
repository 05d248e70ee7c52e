// Held keys repeated on the frame clock, at a pace of the game's own rather than the system's.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace engine {

class KeyRepeat {
  public:
    struct Pace {
        double delayMs;  // from the press to the first repeat
        double periodMs; // between repeats
    };
    // Only keys given a pace repeat; a period of zero or less leaves the key as it was.
    void setPace(const std::string& key, Pace pace);
    void press(const std::string& key, double nowMs);
    void release(const std::string& key);
    void releaseAll() { held_.clear(); }
    // The repeats that fell due by nowMs since the last call, in the order the keys were pressed.
    std::vector<std::string> due(double nowMs);

  private:
    struct Held {
        std::string key;
        double nextMs;
        double periodMs;
    };
    std::vector<std::pair<std::string, Pace>> paces_;
    std::vector<Held> held_;
};

} // namespace engine

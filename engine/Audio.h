// The audio mixer interface: numbered channels from 1, reservation, loops, volume and a finished
// notice. Backends: SDL2_mixer for the game, a recording mixer for tests and headless runs.
// Thread rule: call from the event thread; finished notices are delivered there by the runtime.
#pragma once

#include "Display.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace engine {

struct Sound {
    virtual ~Sound() = default;
    std::string path;
    bool streamed = false; // decoded while it plays, not kept in memory
};
using SoundHandle = std::shared_ptr<Sound>;

// channel, completed (false when stopped early)
using SoundFinished = std::function<void(int channel, bool completed)>;

class Mixer {
  public:
    virtual ~Mixer() = default;
    // A null handle comes back for a file that cannot be loaded; the reason goes to stderr.
    virtual SoundHandle load(const std::string& path, bool streamed) = 0;
    // Channels 1..count are played only when named.
    virtual void reserveChannels(int count) = 0;
    // channel 0 = any free unreserved channel; loops -1 = endless, 0 = once, n = n repeats.
    // Returns the channel used, or 0 when nothing started.
    virtual int play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) = 0;
    // Bound to an owner: the finished notice is dropped, unheard, once the owner is removed or gone.
    int play(const Owner& owner, const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) {
        return play(sound, channel, loops, [owner, f = std::move(onFinished)](int c, bool completed) {
            if (!isGone(owner) && f) f(c, completed);
        });
    }
    virtual void stop(int channel) = 0; // 0 = every channel
    virtual bool isActive(int channel) const = 0;
    virtual void setVolume(int channel, float volume) = 0;
    virtual float volume(int channel) const = 0;
    virtual int channelCount() const = 0;
    // Delivers queued finished notices; called by the runtime once a frame.
    virtual void deliverNotices() = 0;
};

// Plays nothing, remembers everything; a sound "plays" for its nominal length in frames of time.
class RecordingMixer : public Mixer {
  public:
    struct Call {
        std::string op; // "play", "stop", "volume", "reserve"
        int channel = 0;
        std::string sound;
        int loops = 0;
        float volume = 0;
    };
    explicit RecordingMixer(const double& clockMs, int channels = 32) : now_(clockMs), channels_(channels) {}
    using Mixer::play;
    SoundHandle load(const std::string& path, bool streamed) override;
    void reserveChannels(int count) override;
    int play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) override;
    void stop(int channel) override;
    bool isActive(int channel) const override;
    void setVolume(int channel, float volume) override;
    float volume(int channel) const override;
    int channelCount() const override { return channels_; }
    void deliverNotices() override;

    // The latest calls, oldest first: a long headless run plays for ever and keeps only these.
    static constexpr size_t kKeptCalls = 4096;
    std::deque<Call> calls;
    // How long a recorded sound lasts; tests may change it.
    double soundLengthMs = 200;
    int reserved() const { return reserved_; }
    // Sounds started, by name (the file's base name).
    std::vector<std::string> played() const;

  private:
    struct Playing {
        std::string sound;
        double endsAt = 0; // < 0: endless
        SoundFinished onFinished;
    };
    void finish(int channel, bool completed);
    void log(Call call);
    const double& now_;
    int channels_;
    int reserved_ = 0;
    std::map<int, Playing> playing_;
    std::map<int, float> volumes_;
    std::vector<std::function<void()>> notices_;
};

// Builds the SDL2_mixer backend; null (with a message) when no audio device opens.
std::unique_ptr<Mixer> makeSdlMixer();

} // namespace engine

/*
 * Wraps another mixer so that streamed sounds can be loaded and played before the page has fetched
 * their files. Loading such a sound gives a placeholder, and playing it parks the request under
 * its channel. Each deliverNotices call asks the page again, starts the plays whose files have
 * come, and then runs the queued finish callbacks. Other calls go on to the inner mixer, which
 * does the actual playing.
 */
#include "WebMixer.h"

#include <emscripten.h>

#include <map>

namespace engine {

namespace {

// The page keeps the names of the files it has yet to fetch.
EM_JS(int, webAssetPending, (const char* path),
      { return Module.zandrixPending(UTF8ToString(path)) ? 1 : 0; });

struct LateSound : Sound {
    bool settled = false; // the file came and was loaded once, well or not
    SoundHandle loaded;
};

class WebMixer : public Mixer {
  public:
    explicit WebMixer(std::unique_ptr<Mixer> inner) : inner_(std::move(inner)) {}

    SoundHandle load(const std::string& path, bool streamed) override {
        // Only a streamed sound can be late; any other goes to the inner mixer at once, even if
        // the page still lists its file as pending.
        if (!streamed || !webAssetPending(path.c_str())) return inner_->load(path, streamed);
        auto s = std::make_shared<LateSound>();
        s->path = path;
        s->streamed = true;
        return s;
    }

    void reserveChannels(int count) override { inner_->reserveChannels(count); }

    int play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) override {
        // The caller keeps the placeholder even after its file has come, so each play must look
        // through it for the real handle. A null handle fails the cast too and ends in startNow,
        // which returns 0.
        auto late = std::dynamic_pointer_cast<LateSound>(sound);
        if (!late) return startNow(sound, channel, loops, std::move(onFinished));
        if (arrive(*late)) return startNow(late->loaded, channel, loops, std::move(onFinished));
        // Streams take channel 1 unless named, as the SDL2_mixer backend does.
        if (channel == 0) channel = 1;
        // One play waits per channel: the new request replaces a waiting one, whose callback is
        // dropped without being called, and silences what the inner mixer has on that channel.
        waiting_.erase(channel);
        inner_->stop(channel);
        waiting_[channel] = {late, loops, std::move(onFinished)};
        return channel;
    }

    void stop(int channel) override {
        // Callbacks are collected here and queued below, so none runs inside stop; they run at the
        // next deliverNotices. Channel 0 clears every waiting play.
        std::vector<SoundFinished> dropped;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (channel == 0 || it->first == channel) {
                dropped.push_back(std::move(it->second.onFinished));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        inner_->stop(channel);
        // A waiting play that is stopped ends early, as a playing one would.
        for (size_t i = 0; i < dropped.size(); ++i)
            if (dropped[i]) notices_.push_back([cb = std::move(dropped[i]), channel] { cb(channel, false); });
    }

    bool isActive(int channel) const override {
        // A waiting play counts as active, so its channel looks taken before any sound is heard.
        return waiting_.count(channel) > 0 || inner_->isActive(channel);
    }
    void setVolume(int channel, float volume) override { inner_->setVolume(channel, volume); }
    float volume(int channel) const override { return inner_->volume(channel); }
    int channelCount() const override { return inner_->channelCount(); }

    void deliverNotices() override {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!arrive(*it->second.sound)) {
                ++it;
                continue;
            }
            Waiting w = std::move(it->second);
            int channel = it->first;
            it = waiting_.erase(it);
            float level = inner_->volume(channel);
            // The callback is copied into startNow, not moved, because the branch below still
            // needs it when the start returns 0.
            if (startNow(w.sound->loaded, channel, w.loops, w.onFinished) != 0)
                inner_->setVolume(channel, level); // a fade set while waiting still holds
            else if (w.onFinished)
                notices_.push_back([cb = std::move(w.onFinished), channel] { cb(channel, false); });
        }
        // Callbacks may call stop and queue more notices. Taking the list out first keeps this
        // loop valid and leaves the new ones for the next call.
        auto batch = std::move(notices_);
        notices_.clear();
        for (auto& n : batch)
            n();
        inner_->deliverNotices();
    }

  private:
    struct Waiting {
        std::shared_ptr<LateSound> sound;
        int loops = 0;
        SoundFinished onFinished;
    };

    // True once the file is there; a file that came but does not decode then plays as silence.
    bool arrive(LateSound& s) {
        if (s.settled) return true;
        if (webAssetPending(s.path.c_str())) return false;
        // Set before loading and regardless of the result, so a failed load is not tried again.
        s.settled = true;
        s.loaded = inner_->load(s.path, true);
        return true;
    }

    int startNow(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) {
        if (!sound) return 0;
        return inner_->play(sound, channel, loops, std::move(onFinished));
    }

    std::unique_ptr<Mixer> inner_;
    std::map<int, Waiting> waiting_;
    std::vector<std::function<void()>> notices_;
};

} // namespace

std::unique_ptr<Mixer> makeWebMixer() {
    auto sdl = makeSdlMixer();
    if (!sdl) return nullptr;
    return std::make_unique<WebMixer>(std::move(sdl));
}

} // namespace engine

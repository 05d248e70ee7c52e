#include "Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace engine {

// ---- recording backend ----

SoundHandle RecordingMixer::load(const std::string& path, bool streamed) {
    auto s = std::make_shared<Sound>();
    s->path = path;
    s->streamed = streamed;
    return s;
}

void RecordingMixer::reserveChannels(int count) {
    reserved_ = std::clamp(count, 0, channels_);
    log({"reserve", count, "", 0, 0});
}

void RecordingMixer::log(Call call) {
    if (calls.size() == kKeptCalls) calls.pop_front();
    calls.push_back(std::move(call));
}

static std::string baseName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

int RecordingMixer::play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) {
    if (!sound) return 0;
    if (channel == 0) {
        for (int c = reserved_ + 1; c <= channels_; ++c) {
            if (!isActive(c)) {
                channel = c;
                break;
            }
        }
        if (channel == 0) return 0;
    }
    if (channel < 1 || channel > channels_) return 0;
    if (isActive(channel)) finish(channel, false);
    double length = loops < 0 ? -1 : soundLengthMs * (loops + 1);
    playing_[channel] = {baseName(sound->path), length < 0 ? -1 : now_ + length, std::move(onFinished)};
    volumes_[channel] = 1;
    log({"play", channel, baseName(sound->path), loops, 1});
    return channel;
}

void RecordingMixer::stop(int channel) {
    log({"stop", channel, "", 0, 0});
    if (channel == 0) {
        std::vector<int> active;
        for (auto& [c, p] : playing_)
            active.push_back(c);
        for (int c : active)
            finish(c, false);
    } else if (isActive(channel)) {
        finish(channel, false);
    }
}

bool RecordingMixer::isActive(int channel) const {
    auto it = playing_.find(channel);
    return it != playing_.end() && (it->second.endsAt < 0 || it->second.endsAt > now_);
}

void RecordingMixer::setVolume(int channel, float v) {
    volumes_[channel] = v;
    log({"volume", channel, "", 0, v});
}

float RecordingMixer::volume(int channel) const {
    auto it = volumes_.find(channel);
    return it == volumes_.end() ? 1.f : it->second;
}

void RecordingMixer::finish(int channel, bool completed) {
    auto it = playing_.find(channel);
    if (it == playing_.end()) return;
    auto cb = std::move(it->second.onFinished);
    playing_.erase(it);
    if (cb) notices_.push_back([cb, channel, completed] { cb(channel, completed); });
}

void RecordingMixer::deliverNotices() {
    std::vector<int> ended;
    for (auto& [c, p] : playing_)
        if (p.endsAt >= 0 && p.endsAt <= now_) ended.push_back(c);
    for (int c : ended)
        finish(c, true);
    auto batch = std::move(notices_);
    notices_.clear();
    for (auto& n : batch)
        n();
}

std::vector<std::string> RecordingMixer::played() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.op == "play") out.push_back(c.sound);
    return out;
}

// ---- SDL2_mixer backend ----
//
// Effects are decoded once into chunks and mixed on SDL_mixer's channels (ours are numbered from 1,
// SDL's from 0). A streamed sound is decoded from its file while it plays, through SDL_mixer's
// single music stream, and stands on the channel number it was played on; one stream plays at a
// time, and its decoder is opened only when it starts.
//
// Finished callbacks come from the audio thread (or from the halting call itself). They only take
// the finished play's own callback into a queue; the event thread runs it in deliverNotices. Since
// the callback is taken when its play finishes, a play started on the same channel afterwards
// keeps its own. Lock order: SDL's audio lock, then mutex_; mutex_ is never held across a call
// into SDL_mixer. One window stays open, as SDL_mixer does not lend us its audio lock: an effect
// that ends in the very instant a new play on its channel is being set up hands its notice to the
// new play; nothing in the game waits on an effect's notice.

namespace {

struct SdlSound : Sound {
    Mix_Chunk* chunk = nullptr;
    ~SdlSound() override {
        if (chunk) Mix_FreeChunk(chunk);
    }
};

class SdlMixer;
std::atomic<SdlMixer*> g_active{nullptr}; // SDL_mixer's callbacks carry no user data

class SdlMixer : public Mixer {
  public:
    static constexpr int kChannels = 32;

    SdlMixer() {
        Mix_AllocateChannels(kChannels);
        g_active = this;
        Mix_ChannelFinished(&SdlMixer::channelDone);
        Mix_HookMusicFinished(&SdlMixer::musicDone);
    }
    ~SdlMixer() override {
        Mix_ChannelFinished(nullptr);
        Mix_HookMusicFinished(nullptr);
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        music_.reset();
        g_active = nullptr;
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SoundHandle load(const std::string& path, bool streamed) override {
        auto s = std::make_shared<SdlSound>();
        s->path = path;
        s->streamed = streamed;
        if (streamed) {
            // Opened once to learn that it decodes, then closed: only the name is kept.
            Mix_Music* probe = Mix_LoadMUS(path.c_str());
            if (!probe) {
                std::fprintf(stderr, "zandrix: cannot load sound %s: %s\n", path.c_str(), Mix_GetError());
                return nullptr;
            }
            Mix_FreeMusic(probe);
        } else {
            s->chunk = Mix_LoadWAV(path.c_str());
            if (!s->chunk) {
                std::fprintf(stderr, "zandrix: cannot load sound %s: %s\n", path.c_str(), Mix_GetError());
                return nullptr;
            }
        }
        return s;
    }

    void reserveChannels(int count) override {
        reserved_ = Mix_ReserveChannels(std::clamp(count, 0, kChannels));
    }

    int play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) override {
        auto s = std::dynamic_pointer_cast<SdlSound>(sound);
        if (!s || channel < 0 || channel > kChannels) return 0;
        if (s->streamed) return playStreamed(*s, channel, loops, std::move(onFinished));
        if (!s->chunk) return 0;
        if (channel == 0) {
            channel = freeChannel();
            if (channel == 0) return 0;
        } else {
            stop(channel);
        }
        {
            // In place before the play starts, so that even a sound that ends at once finds it.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.erase(channel);
            callbacks_[channel] = std::move(onFinished);
        }
        Mix_Volume(channel - 1, MIX_MAX_VOLUME);
        volumes_[channel] = 1;
        if (Mix_PlayChannel(channel - 1, s->chunk, loops) < 0) {
            std::fprintf(stderr, "zandrix: cannot play %s: %s\n", s->path.c_str(), Mix_GetError());
            std::lock_guard<std::mutex> lock(mutex_);
            callbacks_.erase(channel);
            return 0;
        }
        return channel;
    }

    void stop(int channel) override {
        if (channel == 0) {
            for (int c = 1; c <= kChannels; ++c)
                stopChunk(c);
            stopMusic();
            return;
        }
        if (channel == musicChannel_) stopMusic();
        stopChunk(channel);
    }

    bool isActive(int channel) const override {
        if (channel == musicChannel_ && Mix_PlayingMusic()) return true;
        return channel >= 1 && channel <= kChannels && Mix_Playing(channel - 1);
    }

    void setVolume(int channel, float v) override {
        if (std::isnan(v)) v = 0;
        v = std::clamp(v, 0.f, 1.f);
        int level = static_cast<int>(v * MIX_MAX_VOLUME + 0.5f);
        volumes_[channel] = v;
        if (channel == musicChannel_) Mix_VolumeMusic(level);
        if (channel >= 1 && channel <= kChannels) Mix_Volume(channel - 1, level);
    }

    float volume(int channel) const override {
        auto it = volumes_.find(channel);
        return it == volumes_.end() ? 1.f : it->second;
    }

    int channelCount() const override { return kChannels; }

    void deliverNotices() override {
        std::vector<Notice> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(notices_);
        }
        for (auto& n : batch)
            if (n.callback) n.callback(n.channel, n.completed);
    }

  private:
    struct Notice {
        int channel;
        bool completed;
        SoundFinished callback;
    };

    // As SDL_mixer picks one: the lowest idle channel above the reserved ones.
    int freeChannel() const {
        for (int c = reserved_ + 1; c <= kChannels; ++c)
            if (!isActive(c)) return c;
        return 0;
    }

    void stopChunk(int channel) {
        if (channel < 1 || channel > kChannels || !Mix_Playing(channel - 1)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.insert(channel);
        }
        Mix_HaltChannel(channel - 1);
    }

    void stopMusic() {
        if (!Mix_PlayingMusic()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            musicStopping_ = true;
        }
        Mix_HaltMusic();
    }

    int playStreamed(SdlSound& s, int channel, int loops, SoundFinished onFinished) {
        if (channel == 0) channel = musicChannel_ > 0 ? musicChannel_.load() : 1;
        stop(channel);
        // One stream at a time: the previous piece's decoder goes before the next one opens.
        if (musicChannel_ > 0) stopMusic();
        music_.reset();
        Mix_Music* m = Mix_LoadMUS(s.path.c_str());
        if (!m) {
            std::fprintf(stderr, "zandrix: cannot play %s: %s\n", s.path.c_str(), Mix_GetError());
            return 0;
        }
        music_.reset(m, Mix_FreeMusic);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            musicStopping_ = false;
            musicCallback_ = std::move(onFinished);
        }
        musicChannel_ = channel;
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        volumes_[channel] = 1;
        // SDL_mixer counts plays, not repeats.
        if (Mix_PlayMusic(m, loops < 0 ? -1 : loops + 1) != 0) {
            std::fprintf(stderr, "zandrix: cannot play %s: %s\n", s.path.c_str(), Mix_GetError());
            std::lock_guard<std::mutex> lock(mutex_);
            musicCallback_ = nullptr;
            return 0;
        }
        return channel;
    }

    static void channelDone(int sdlChannel) {
        SdlMixer* self = g_active;
        if (!self) return;
        int channel = sdlChannel + 1;
        std::lock_guard<std::mutex> lock(self->mutex_);
        bool early = self->stopping_.erase(channel) > 0;
        auto it = self->callbacks_.find(channel);
        if (it == self->callbacks_.end()) return;
        self->notices_.push_back({channel, !early, std::move(it->second)});
        self->callbacks_.erase(it);
    }

    static void musicDone() {
        SdlMixer* self = g_active;
        if (!self) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        bool early = self->musicStopping_;
        self->musicStopping_ = false;
        if (!self->musicCallback_) return;
        self->notices_.push_back({self->musicChannel_, !early, std::move(self->musicCallback_)});
        self->musicCallback_ = nullptr;
    }

    // Shared with the audio thread, under mutex_.
    std::mutex mutex_;
    std::map<int, SoundFinished> callbacks_; // of the effect now on each channel
    SoundFinished musicCallback_;
    std::set<int> stopping_;
    bool musicStopping_ = false;
    std::vector<Notice> notices_;
    std::atomic<int> musicChannel_{-1};

    // Event thread only.
    std::map<int, float> volumes_;
    std::shared_ptr<Mix_Music> music_;
    int reserved_ = 0;
};

} // namespace

std::unique_ptr<Mixer> makeSdlMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zandrix: no audio device (%s); playing silently\n", SDL_GetError());
        return nullptr;
    }
    int wanted = MIX_INIT_MP3 | MIX_INIT_OGG;
    if ((Mix_Init(wanted) & wanted) != wanted)
        std::fprintf(stderr, "zandrix: some sound formats are missing (%s)\n", Mix_GetError());
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "zandrix: cannot open audio (%s); playing silently\n", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlMixer>();
}

} // namespace engine

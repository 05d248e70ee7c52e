#include "Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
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
    calls.push_back({"reserve", count, "", 0, 0});
}

static std::string baseName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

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
    calls.push_back({"play", channel, baseName(sound->path), loops, 1});
    return channel;
}

void RecordingMixer::stop(int channel) {
    calls.push_back({"stop", channel, "", 0, 0});
    if (channel == 0) {
        std::vector<int> active;
        for (auto& [c, p] : playing_) active.push_back(c);
        for (int c : active) finish(c, false);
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
    calls.push_back({"volume", channel, "", 0, v});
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
    for (int c : ended) finish(c, true);
    auto batch = std::move(notices_);
    notices_.clear();
    for (auto& n : batch) n();
}

std::vector<std::string> RecordingMixer::played() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.op == "play") out.push_back(c.sound);
    return out;
}

// ---- SDL2_mixer backend ----

namespace {

struct SdlSound : Sound {
    Mix_Chunk* chunk = nullptr;
    Mix_Music* music = nullptr;
    ~SdlSound() override {
        if (chunk) Mix_FreeChunk(chunk);
        if (music) Mix_FreeMusic(music);
    }
};

class SdlMixer;
SdlMixer* g_active = nullptr;  // SDL_mixer's callbacks carry no user data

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
        g_active = nullptr;
        Mix_CloseAudio();
    }

    SoundHandle load(const std::string& path, bool streamed) override {
        auto s = std::make_shared<SdlSound>();
        s->path = path;
        s->streamed = streamed;
        if (streamed) {
            // Music is decoded while it plays; only the file name is kept until then.
            if (!std::filesystem::exists(path)) {
                std::fprintf(stderr, "zandrix: cannot load sound %s: no such file\n", path.c_str());
                return nullptr;
            }
        } else {
            s->chunk = Mix_LoadWAV(path.c_str());
            if (!s->chunk) {
                std::fprintf(stderr, "zandrix: cannot load sound %s: %s\n", path.c_str(), Mix_GetError());
                return nullptr;
            }
        }
        return s;
    }

    void reserveChannels(int count) override { reserved_ = Mix_ReserveChannels(count); }

    int play(const SoundHandle& sound, int channel, int loops, SoundFinished onFinished) override {
        auto s = std::dynamic_pointer_cast<SdlSound>(sound);
        if (!s) return 0;
        if (s->streamed) return playStreamed(*s, channel, loops, std::move(onFinished));
        if (!s->chunk) return 0;
        if (channel > 0 && isActive(channel)) stop(channel);
        int sdlChannel = Mix_PlayChannel(channel > 0 ? channel - 1 : -1, s->chunk, loops);
        if (sdlChannel < 0) return 0;
        int ch = sdlChannel + 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callbacks_[ch] = std::move(onFinished);
            stopping_.erase(ch);
        }
        Mix_Volume(sdlChannel, MIX_MAX_VOLUME);
        return ch;
    }

    void stop(int channel) override {
        if (channel == 0) {
            for (int c = 1; c <= kChannels; ++c)
                if (isActive(c)) stop(c);
            return;
        }
        if (channel == musicChannel_) {
            if (Mix_PlayingMusic()) {
                musicStopped_ = true;
                Mix_HaltMusic();
            }
            return;
        }
        if (channel < 1 || channel > kChannels || !Mix_Playing(channel - 1)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.insert(channel);
        }
        Mix_HaltChannel(channel - 1);
    }

    bool isActive(int channel) const override {
        if (channel == musicChannel_ && Mix_PlayingMusic()) return true;
        return channel >= 1 && channel <= kChannels && Mix_Playing(channel - 1);
    }

    void setVolume(int channel, float v) override {
        int vol = static_cast<int>(std::clamp(v, 0.f, 1.f) * MIX_MAX_VOLUME + 0.5f);
        volumes_[channel] = v;
        if (channel == musicChannel_) Mix_VolumeMusic(vol);
        if (channel >= 1 && channel <= kChannels) Mix_Volume(channel - 1, vol);
    }

    float volume(int channel) const override {
        auto it = volumes_.find(channel);
        return it == volumes_.end() ? 1.f : it->second;
    }

    int channelCount() const override { return kChannels; }

    void deliverNotices() override {
        std::vector<std::pair<int, bool>> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done.swap(finished_);
        }
        for (auto [ch, completed] : done) {
            SoundFinished cb;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = callbacks_.find(ch);
                if (it != callbacks_.end()) {
                    cb = std::move(it->second);
                    callbacks_.erase(it);
                }
            }
            if (cb) cb(ch, completed);
        }
    }

  private:
    int playStreamed(SdlSound& s, int channel, int loops, SoundFinished onFinished) {
        if (channel == 0) channel = musicChannel_ > 0 ? musicChannel_ : 1;
        if (isActive(channel)) stop(channel);
        if (channel != musicChannel_ && musicChannel_ > 0) stop(musicChannel_);
        // One stream at a time: the previous piece's decoder goes before the next one opens.
        music_.reset();
        Mix_Music* m = Mix_LoadMUS(s.path.c_str());
        if (!m) {
            std::fprintf(stderr, "zandrix: cannot play %s: %s\n", s.path.c_str(), Mix_GetError());
            return 0;
        }
        music_.reset(m, Mix_FreeMusic);
        musicChannel_ = channel;
        musicStopped_ = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callbacks_[channel] = std::move(onFinished);
        }
        if (Mix_PlayMusic(m, loops < 0 ? -1 : loops + 1) != 0) return 0;
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        return channel;
    }

    static void channelDone(int sdlChannel) {
        if (!g_active) return;
        int ch = sdlChannel + 1;
        std::lock_guard<std::mutex> lock(g_active->mutex_);
        bool early = g_active->stopping_.erase(ch) > 0;
        g_active->finished_.emplace_back(ch, !early);
    }

    static void musicDone() {
        if (!g_active) return;
        std::lock_guard<std::mutex> lock(g_active->mutex_);
        g_active->finished_.emplace_back(g_active->musicChannel_, !g_active->musicStopped_);
    }

    mutable std::mutex mutex_;
    std::map<int, SoundFinished> callbacks_;
    std::vector<std::pair<int, bool>> finished_;
    std::set<int> stopping_;
    std::map<int, float> volumes_;
    std::shared_ptr<Mix_Music> music_;
    int musicChannel_ = -1;
    bool musicStopped_ = false;
    int reserved_ = 0;
};

} // namespace

std::unique_ptr<Mixer> makeSdlMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zandrix: no audio device (%s); playing silently\n", SDL_GetError());
        return nullptr;
    }
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "zandrix: cannot open audio (%s); playing silently\n", Mix_GetError());
        return nullptr;
    }
    return std::make_unique<SdlMixer>();
}

} // namespace engine

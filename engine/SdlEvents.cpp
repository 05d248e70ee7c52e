#include "Runtime.h"

#include <SDL.h>

#include <algorithm>
#include <string>

namespace engine {

namespace {

std::string keyName(SDL_Keycode k) {
    switch (k) {
    case SDLK_AC_BACK:
        return "back";
    case SDLK_BACKSPACE:
        return "backspace";
    case SDLK_ESCAPE:
        return "escape";
    case SDLK_LEFT:
        return "left";
    case SDLK_RIGHT:
        return "right";
    case SDLK_UP:
        return "up";
    case SDLK_DOWN:
        return "down";
    case SDLK_SPACE:
        return "space";
    case SDLK_RETURN:
        return "enter";
    default:
        break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return std::string(1, static_cast<char>('a' + (k - SDLK_a)));
    if (k >= SDLK_0 && k <= SDLK_9) return std::string(1, static_cast<char>('0' + (k - SDLK_0)));
    return SDL_GetKeyName(k);
}

} // namespace

void Runtime::pollPlatform() {
    if (!window_) return;
    SDL_Event ev;
    Transform view = viewTransform();
    int winW = 1, winH = 1;
    SDL_GetWindowSize(window_, &winW, &winH);
    // Mouse positions come in window points, which differ from pixels on high-density screens.
    float px = static_cast<float>(pixelW_) / std::max(winW, 1),
          py = static_cast<float>(pixelH_) / std::max(winH, 1);
    auto toContentX = [&](float wx) { return view.invertX(wx * px); };
    auto toContentY = [&](float wy) { return view.invertY(wy * py); };
    while (SDL_PollEvent(&ev)) {
        InputRecord r;
        r.frame = frame_;
        switch (ev.type) {
        case SDL_QUIT:
            r.type = RecordType::System;
            r.key = "exit";
            deliver(r);
            quitRequested_ = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            r.type = RecordType::System;
            r.key = "suspend";
            deliver(r);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            r.type = RecordType::System;
            r.key = "resume";
            deliver(r);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && windowSurface_)
                useWindowSurface();
            else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && sdlRenderer_)
                SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
            else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && renderer_)
                renderer_->invalidate();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button != SDL_BUTTON_LEFT || ev.button.which == SDL_TOUCH_MOUSEID) break;
            mouseDown_ = true;
            r.type = RecordType::Touch;
            r.phase = Phase::Began;
            r.x = toContentX(static_cast<float>(ev.button.x));
            r.y = toContentY(static_cast<float>(ev.button.y));
            deliver(r);
            break;
        case SDL_MOUSEMOTION:
            if (!mouseDown_ || ev.motion.which == SDL_TOUCH_MOUSEID) break;
            r.type = RecordType::Touch;
            r.phase = Phase::Moved;
            r.x = toContentX(static_cast<float>(ev.motion.x));
            r.y = toContentY(static_cast<float>(ev.motion.y));
            deliver(r);
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button != SDL_BUTTON_LEFT || !mouseDown_ || ev.button.which == SDL_TOUCH_MOUSEID)
                break;
            mouseDown_ = false;
            r.type = RecordType::Touch;
            r.phase = Phase::Ended;
            r.x = toContentX(static_cast<float>(ev.button.x));
            r.y = toContentY(static_cast<float>(ev.button.y));
            deliver(r);
            break;
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            r.type = RecordType::Wheel;
            r.x = toContentX(static_cast<float>(mx));
            r.y = toContentY(static_cast<float>(my));
            r.dy = ev.wheel.preciseY * 60.f;
            deliver(r);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            r.type = RecordType::Touch;
            r.phase = ev.type == SDL_FINGERDOWN ? Phase::Began
                      : ev.type == SDL_FINGERUP ? Phase::Ended
                                                : Phase::Moved;
            // Finger ids are large numbers; the mouse keeps id 1.
            r.id = 2 + static_cast<int>(ev.tfinger.fingerId % 1000);
            r.x = ev.tfinger.x * kContentWidth;
            r.y = ev.tfinger.y * kContentHeight;
            deliver(r);
            break;
        case SDL_TEXTINPUT:
            r.type = RecordType::Text;
            r.key = ev.text.text;
            deliver(r);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // While text is asked for, Ctrl+V (Cmd+V) pastes the clipboard as typed text, and a
            // held Backspace repeats as the system repeats it; elsewhere a held key is one press.
            if (textInput_ && ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_v &&
                (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
                if (char* clip = SDL_GetClipboardText()) {
                    r.type = RecordType::Text;
                    r.key = clip;
                    SDL_free(clip);
                    if (!r.key.empty()) deliver(r);
                }
                break;
            }
            if (ev.key.repeat && !(textInput_ && ev.key.keysym.sym == SDLK_BACKSPACE)) break;
            r.type = RecordType::Key;
            r.key = keyName(ev.key.keysym.sym);
            r.keyPhase = ev.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up;
            deliver(r);
            break;
        default:
            break;
        }
    }
}

} // namespace engine

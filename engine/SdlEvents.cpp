/*
 * Turns SDL events into the engine's input records and its suspend, resize and fullscreen calls.
 * pollPlatform drains SDL's queue into translate, which delivers keys, text and wheel turns itself
 * and sends mouse and finger events through pointer. There both become touches in content
 * coordinates, told apart by id.
 */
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
    // SDL names letter keys in capitals, so "a" to "z" are made here.
    if (k >= SDLK_a && k <= SDLK_z) return std::string(1, static_cast<char>('a' + (k - SDLK_a)));
    if (k >= SDLK_0 && k <= SDLK_9) return std::string(1, static_cast<char>('0' + (k - SDLK_0)));
    return SDL_GetKeyName(k);
}

} // namespace

void Runtime::pollPlatform() {
    // With no window there is nothing to scale positions by, and SDL's queue is left alone.
    if (!window_) return;
    SDL_Event ev;
    // All of them, so a hide and a show in one batch come to nothing; the loop sleeps after the
    // frame if the window stays hidden.
    while (SDL_PollEvent(&ev))
        translate(ev);
}

void Runtime::onWindowEvent(uint8_t event) {
    switch (event) {
    // SDL sends this for every size change, whether the user or the program made it, so one case
    // covers both.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        updatePixelSize();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        if (renderer_) renderer_->invalidate();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        setSuspended(true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
        setSuspended(false);
        break;
    default:
        break;
    }
}

// Takes a position in pixels. A touch has to begin inside the content; its later phases pass only
// while touches_ holds the id, so a drag that began outside is dropped whole.
void Runtime::pointer(Phase phase, int id, float px, float py) {
    bool begun = touches_.count(id) > 0;
    if (phase == Phase::Began ? false : !begun) return;
    auto p = contentPoint(px, py);
    if (!p) {
        if (phase == Phase::Began) return;
        // A touch under way that leaves the content is reported at the nearest edge, so its end
        // still arrives. With an area from 100 to 900, a finger at 950 counts as 900.
        Bounds a = contentArea();
        p = contentPoint(std::clamp(px, a.xMin, a.xMax), std::clamp(py, a.yMin, a.yMax));
        if (!p) return;
    }
    InputRecord r;
    r.type = RecordType::Touch;
    r.phase = phase;
    r.id = id;
    r.x = p->first;
    r.y = p->second;
    deliver(r);
}

void Runtime::translate(const SDL_Event& ev) {
    int winW = 1, winH = 1;
    SDL_GetWindowSize(window_, &winW, &winH);
    // Mouse positions come in window points, which differ from pixels on high-density screens.
    float px = static_cast<float>(pixelW_) / std::max(winW, 1),
          py = static_cast<float>(pixelH_) / std::max(winH, 1);
    InputRecord r;
    r.frame = frame_;
    switch (ev.type) {
    case SDL_QUIT:
        r.type = RecordType::System;
        r.key = "exit";
        // The exit record goes out before the quit flag is set.
        deliver(r);
        quitRequested_ = true;
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        setSuspended(true);
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        setSuspended(false);
        break;
    case SDL_WINDOWEVENT:
        onWindowEvent(ev.window.event);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL also makes mouse events out of touches, marked SDL_TOUCH_MOUSEID. They are skipped
        // here and below, or one finger would count as two touches.
        if (ev.button.button != SDL_BUTTON_LEFT || ev.button.which == SDL_TOUCH_MOUSEID) break;
        mouseDown_ = true;
        pointer(Phase::Began, 1, ev.button.x * px, ev.button.y * py);
        break;
    case SDL_MOUSEMOTION:
        // Without the left button down, mouse movement is no touch and is ignored.
        if (!mouseDown_ || ev.motion.which == SDL_TOUCH_MOUSEID) break;
        pointer(Phase::Moved, 1, ev.motion.x * px, ev.motion.y * py);
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button != SDL_BUTTON_LEFT || !mouseDown_ || ev.button.which == SDL_TOUCH_MOUSEID) break;
        mouseDown_ = false;
        pointer(Phase::Ended, 1, ev.button.x * px, ev.button.y * py);
        break;
    case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        // The wheel acts where the mouse is; outside the content the turn is dropped.
        auto p = contentPoint(mx * px, my * py);
        if (!p) break;
        r.type = RecordType::Wheel;
        r.x = p->first;
        r.y = p->second;
        // One notch is 60 units; a smooth wheel or touchpad sends fractions, so 0.5 gives 30.
        r.dy = ev.wheel.preciseY * 60.f;
        deliver(r);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        // Finger ids are large numbers; the mouse keeps id 1.
        pointer(ev.type == SDL_FINGERDOWN ? Phase::Began
                : ev.type == SDL_FINGERUP ? Phase::Ended
                                          : Phase::Moved,
                2 + static_cast<int>(ev.tfinger.fingerId % 1000), ev.tfinger.x * pixelW_,
                ev.tfinger.y * pixelH_);
        break;
    case SDL_TEXTINPUT:
        r.type = RecordType::Text;
        r.key = ev.text.text;
        deliver(r);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // While text is asked for, Ctrl+V (Cmd+V) pastes the clipboard as typed text.
        if (textInput_ && ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_v &&
            (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
            if (char* clip = SDL_GetClipboardText()) {
                r.type = RecordType::Text;
                // The text is copied into the record before SDL's buffer is freed. The press
                // itself is not delivered as a key, even when the clipboard is empty.
                r.key = clip;
                SDL_free(clip);
                if (!r.key.empty()) deliver(r);
            }
            break;
        }
        if (ev.key.keysym.sym == SDLK_F11 ||
            (ev.key.keysym.sym == SDLK_RETURN && (ev.key.keysym.mod & KMOD_ALT))) {
            // Key repeats are ignored, or holding the key would flip the window back and forth.
            if (ev.type == SDL_KEYDOWN && !ev.key.repeat) {
                setFullscreen(!fullscreen_);
                if (onFullscreenChange) onFullscreenChange(fullscreen_);
            }
            break;
        }
        // The game repeats held keys at its own pace, the same on every machine.
        if (ev.key.repeat) break;
        r.type = RecordType::Key;
        r.key = keyName(ev.key.keysym.sym);
        r.keyPhase = ev.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up;
        deliver(r);
        break;
    default:
        break;
    }
}

} // namespace engine

// Callbacks that take no owner of their own (an object's touch and tap handlers, a tween's
// completion) bound to one all the same.
#pragma once

#include "Display.h"

#include <utility>

namespace engine {

// fn, heard while the owner's life lasts; once it has ended a call does nothing and answers a
// default value (false from a handler: the event goes on as if nobody had listened).
template <class Fn> auto bound(Owner owner, Fn fn) {
    return [owner = std::move(owner), fn = std::move(fn)](auto&&... args) {
        using Answer = decltype(fn(std::forward<decltype(args)>(args)...));
        if (owner.isGone()) return Answer();
        return fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace engine

// Callbacks that take no owner of their own (an object's touch and tap handlers, a tween's
// completion, a widget's or a dialog's callback, a seam between parts of the game, a plug-in's
// events) bound to one all the same.
#pragma once

#include "Display.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

// A callback heard while its owner's life lasts; once it has ended a call does nothing and answers
// a default value (false from a handler: the event goes on as if nobody had listened).
template <class Fn> class BoundCall {
  public:
    BoundCall(Owner owner, std::weak_ptr<const void> held, bool holds, Fn fn)
        : owner_(std::move(owner)), held_(std::move(held)), holds_(holds), fn_(std::move(fn)) {}

    template <class... A, class Answer = std::invoke_result_t<const Fn&, A...>>
    Answer operator()(A&&... args) const {
        if (owner_.isGone()) return Answer();
        // A shared object is held through the call, which may remove it or let it go.
        std::shared_ptr<const void> hold = holds_ ? held_.lock() : nullptr;
        if (holds_ && !hold) return Answer();
        return std::invoke(fn_, std::forward<A>(args)...);
    }

  private:
    Owner owner_;
    std::weak_ptr<const void> held_;
    bool holds_;
    Fn fn_;
};

// fn bound to an owner: a display object, a Lifetime, or an Owner made from either.
template <class Fn> BoundCall<Fn> bound(Owner owner, Fn fn) {
    return BoundCall<Fn>(std::move(owner), {}, false, std::move(fn));
}

// A member function called on its object. A class rather than a lambda: the web build's clang 14
// crashes on a generic lambda whose return type names its captures.
template <class T, class Fn> struct MemberCall {
    T* self;
    Fn fn;
    template <class... A>
    auto operator()(A&&... args) const -> decltype(std::invoke(fn, *self, std::forward<A>(args)...)) {
        return std::invoke(fn, *self, std::forward<A>(args)...);
    }
};

// fn bound to a shared display object, which is held through each call; a member function is
// called on the object itself with the call's arguments.
template <class T, class Fn> auto bound(const std::weak_ptr<T>& object, Fn fn) {
    auto shared = object.lock();
    if constexpr (std::is_member_function_pointer_v<Fn>) {
        MemberCall<T, Fn> call{shared.get(), fn};
        return BoundCall<MemberCall<T, Fn>>(Owner(shared), object, true, std::move(call));
    } else {
        return BoundCall<Fn>(Owner(shared), object, true, std::move(fn));
    }
}
template <class T, class Fn> auto bound(const std::shared_ptr<T>& object, Fn fn) {
    return bound(std::weak_ptr<T>(object), std::move(fn));
}

} // namespace engine

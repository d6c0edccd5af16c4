// One owner for a C handle of any platform: it gives back what it holds once, when it goes or
// takes another, and can be moved but not copied. `Traits` says what "none" is and how a value
// is given back:
//
//   struct Traits {
//       using Value = ...;
//       static Value None();             // what an empty owner holds
//       static bool Holds(Value value);  // false for every form of none
//       static void Free(Value value);   // called once per held value
//   };
//
// Each host names its handles with aliases (host/windows/owners.h, host/linux/owners.h).
#pragma once

#include <memory>
#include <utility>

namespace zelnory {

template <typename Traits>
class Owner {
public:
    using Value = typename Traits::Value;

    Owner() = default;
    explicit Owner(Value value) : value_(value) {}
    Owner(Owner&& other) noexcept : value_(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { Reset(); }

    Value Get() const { return value_; }
    explicit operator bool() const { return Traits::Holds(value_); }

    // Gives back what is held and holds `value` from now on.
    void Reset(Value value = Traits::None()) {
        const Value held = std::exchange(value_, value);
        if (Traits::Holds(held)) Traits::Free(held);
    }

    // Hands the value on; the owner holds none.
    [[nodiscard]] Value Release() { return std::exchange(value_, Traits::None()); }

    // For an out-parameter: what was held is given back first.
    Value* Put() {
        Reset();
        return &value_;
    }

private:
    Value value_ = Traits::None();
};

// Traits for a handle whose none is null, given back by one function (whatever it returns).
template <typename T, auto FreeFunction>
struct NullableTraits {
    using Value = T;
    static T None() { return nullptr; }
    static bool Holds(T value) { return value != nullptr; }
    static void Free(T value) { FreeFunction(value); }
};

template <typename T, auto FreeFunction>
using NullableOwner = Owner<NullableTraits<T, FreeFunction>>;

// A value carried through a C callback's user data: `HandOver` moves it to the heap, and the
// one callback or destroy notification that ends its way takes it back with `TakeBack`.
template <typename T>
[[nodiscard]] void* HandOver(T value) {
    return new T(std::move(value));
}

template <typename T>
std::unique_ptr<T> TakeBack(void* data) {
    return std::unique_ptr<T>{static_cast<T*>(data)};
}

}  // namespace zelnory

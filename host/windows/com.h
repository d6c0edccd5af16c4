// Small COM helpers of the Windows host: an owning interface pointer, and handler objects
// whose one method forwards to a function, with an honest reference count.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "host/core/owner.h"
#include "host/windows/webview2_abi.h"

namespace zelnory::windows_host {

// Holds one reference; Release on Reset or destruction.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComRef() { Reset(); }

    // Takes a pointer that already carries a reference (an out parameter's).
    static ComRef Adopt(Interface* pointer) {
        ComRef ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Takes a borrowed pointer (an in parameter) and adds a reference of its own.
    static ComRef Borrow(Interface* pointer) {
        if (pointer) pointer->AddRef();
        return Adopt(pointer);
    }

    void Reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out parameters: releases what is held first.
    Interface** Put() {
        Reset();
        return &pointer_;
    }

    template <typename Other>
    HRESULT As(const GUID& id, ComRef<Other>& out) const {
        if (!pointer_) return E_POINTER;
        return pointer_->QueryInterface(id, reinterpret_cast<void**>(out.Put()));
    }

private:
    Interface* pointer_ = nullptr;
};

// A text the runtime allocated with CoTaskMemAlloc.
using TaskText = NullableOwner<LPWSTR, CoTaskMemFree>;

inline std::wstring WideOf(const TaskText& text) {
    return text ? std::wstring(text.Get()) : std::wstring();
}

// The base of every object the host hands to the runtime: IUnknown for one interface.
template <typename Interface>
class ComObject : public Interface {
public:
    ComObject(const GUID& id) : id_(id) {}
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, id_) || IsEqualGUID(riid, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    GUID id_;
    std::atomic<ULONG> references_ = 1;
};

// A handler whose Invoke calls a function; created with one reference for its creator.
template <typename Interface, typename First, typename Second>
class Handler final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(First, Second)>;
    Handler(const GUID& id, Function function)
        : ComObject<Interface>(id), function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
        return function_(first, second);
    }

private:
    Function function_;
};

template <typename Interface, typename First, typename Second>
ComRef<Interface> MakeHandler(const GUID& id, std::function<HRESULT(First, Second)> function) {
    return ComRef<Interface>::Adopt(new Handler<Interface, First, Second>(id, std::move(function)));
}

}  // namespace zelnory::windows_host

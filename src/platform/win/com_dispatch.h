// Late-bound COM automation for the Win32 backend: objects created by ProgID and driven
// through IDispatch by member name, with positional and named arguments. A failing call
// throws ComError carrying the server's own description (or the system's text for the
// code); the public functions of the backend catch it, so nothing escapes the platform layer.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::win {

struct ComError {
    HRESULT code = E_FAIL;
    std::string text;  // UTF-8: the description, then the code as (0x........)
};

// The text of a failed call: the exception's description when the server gave one, else
// the system's message for the code; the code in hexadecimal after it.
std::string com_error_text(HRESULT code, const EXCEPINFO* info = nullptr);

// One VARIANT, owned.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    Variant(bool b);
    Variant(int i);
    Variant(long i);
    Variant(double d);
    Variant(const wchar_t* text);
    Variant(const std::wstring& text);
    explicit Variant(IDispatch* object);  // holds its own reference
    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(Variant o) noexcept;
    ~Variant() { VariantClear(&v_); }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    bool empty() const { return v_.vt == VT_EMPTY || v_.vt == VT_NULL; }
    long to_long() const;          // throws ComError when it is no number
    std::wstring to_text() const;  // throws ComError when it cannot be a text
    IDispatch* dispatch() const;   // borrowed; throws ComError when it is no object

  private:
    VARIANT v_;
};

using NamedArgs = std::vector<std::pair<std::wstring, Variant>>;

// One IDispatch reference, owned.
class Dispatch {
  public:
    Dispatch() = default;
    explicit Dispatch(IDispatch* p, bool add_ref = true);
    Dispatch(const Dispatch& o) : Dispatch(o.p_) {}
    Dispatch(Dispatch&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Dispatch& operator=(Dispatch o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Dispatch() { reset(); }
    void reset();
    explicit operator bool() const { return p_ != nullptr; }
    IDispatch* raw() const { return p_; }

    // A new object of the class registered under `prog_id` (the running one for servers
    // that hand out a single instance).
    static Dispatch create(const wchar_t* prog_id);

    // A property or a method's result (DISPATCH_METHOD | DISPATCH_PROPERTYGET).
    Variant get(const wchar_t* name, std::vector<Variant> args = {}, NamedArgs named = {}) const;
    Dispatch object(const wchar_t* name, std::vector<Variant> args = {}) const;
    void put(const wchar_t* name, Variant value, std::vector<Variant> args = {}) const;
    Variant call(const wchar_t* name, std::vector<Variant> args = {}, NamedArgs named = {}) const {
        return get(name, std::move(args), std::move(named));
    }

  private:
    Variant invoke(const wchar_t* name, WORD flags, std::vector<Variant>& args, NamedArgs& named,
                   bool put) const;
    IDispatch* p_ = nullptr;
};

// The counted COM initialisation of this thread for as long as it lives. Declare it before
// every Dispatch of its scope, so that they are released before COM is.
class ComScope {
  public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

}  // namespace platform::win

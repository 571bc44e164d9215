/*
 * Calls COM automation objects by name at run time, through IDispatch. Variant owns one VARIANT
 * value, Dispatch holds a counted reference to an object, and get, object and put all pass through
 * invoke, which looks up the ids, lays out the arguments and turns a failed HRESULT into a thrown
 * ComError. ComScope initialises COM for the thread, so it has to exist before Dispatch::create
 * and outlive the objects made under it.
 */
#include "platform/win/com_dispatch.h"

#include <cstdio>

#include "platform/office.h"
#include "platform/win/win_text.h"

namespace platform::win {

namespace {

[[noreturn]] void fail(HRESULT code, const EXCEPINFO* info = nullptr) {
    throw ComError{code, com_error_text(code, info)};
}

}  // namespace

// The exception's own description wins over the system's text, and scode over wCode for the number
// shown. A wCode of 1004 (0x3EC) without an scode shows as 0x80040200 + 0x3EC = 0x800405EC.
std::string com_error_text(HRESULT code, const EXCEPINFO* info) {
    std::wstring text;
    HRESULT shown = code;
    if (info) {
        if (info->bstrDescription)
            text = info->bstrDescription;
        if (info->scode)
            shown = info->scode;
        else if (info->wCode)
            shown = static_cast<HRESULT>(0x80040200u + info->wCode);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        text = system_message(static_cast<DWORD>(shown));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(shown));
    return text.empty() ? std::string("COM error ") + hex : utf8(text) + " (" + hex + ")";
}

Variant::Variant(bool b) : Variant() {
    v_.vt = VT_BOOL;
    v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}
Variant::Variant(int i) : Variant(static_cast<long>(i)) {}
Variant::Variant(long i) : Variant() {
    v_.vt = VT_I4;
    v_.lVal = i;
}
Variant::Variant(double d) : Variant() {
    v_.vt = VT_R8;
    v_.dblVal = d;
}
Variant::Variant(const wchar_t* text) : Variant(std::wstring(text ? text : L"")) {}
Variant::Variant(const std::wstring& text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}
Variant::Variant(IDispatch* object) : Variant() {
    v_.vt = VT_DISPATCH;
    v_.pdispVal = object;
    if (object)
        object->AddRef();
}
Variant::Variant(const Variant& o) : Variant() {
    VariantCopy(&v_, const_cast<VARIANT*>(&o.v_));
}
Variant::Variant(Variant&& o) noexcept : v_(o.v_) {
    // The bits were taken over as they are; emptying the source keeps the string or object from
    // being released twice.
    VariantInit(&o.v_);
}
Variant& Variant::operator=(Variant o) noexcept {
    std::swap(v_, o.v_);
    return *this;
}

long Variant::to_long() const {
    VARIANT tmp;
    VariantInit(&tmp);
    const HRESULT hr = VariantChangeType(&tmp, const_cast<VARIANT*>(&v_), 0, VT_I4);
    if (FAILED(hr))
        fail(hr);
    return tmp.lVal;
}

std::wstring Variant::to_text() const {
    if (v_.vt == VT_BSTR)
        return v_.bstrVal ? std::wstring(v_.bstrVal, SysStringLen(v_.bstrVal)) : std::wstring();
    VARIANT tmp;
    VariantInit(&tmp);
    const HRESULT hr = VariantChangeType(&tmp, const_cast<VARIANT*>(&v_), 0, VT_BSTR);
    if (FAILED(hr))
        fail(hr);
    std::wstring out(tmp.bstrVal ? tmp.bstrVal : L"", tmp.bstrVal ? SysStringLen(tmp.bstrVal) : 0);
    VariantClear(&tmp);
    return out;
}

// The pointer is borrowed, without AddRef: it holds only while this Variant keeps its value.
IDispatch* Variant::dispatch() const {
    if (v_.vt == VT_DISPATCH && v_.pdispVal)
        return v_.pdispVal;
    if (v_.vt == (VT_DISPATCH | VT_BYREF) && v_.ppdispVal && *v_.ppdispVal)
        return *v_.ppdispVal;
    fail(DISP_E_TYPEMISMATCH);
}

Dispatch::Dispatch(IDispatch* p, bool add_ref) : p_(p) {
    if (p_ && add_ref)
        p_->AddRef();
}

void Dispatch::reset() {
    if (p_)
        p_->Release();
    p_ = nullptr;
}

Dispatch Dispatch::create(const wchar_t* prog_id) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
    if (FAILED(hr))
        fail(hr);
    IDispatch* p = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&p));
    if (FAILED(hr) || !p)
        fail(FAILED(hr) ? hr : E_NOINTERFACE);
    // CoCreateInstance hands over a reference already counted; a further AddRef would keep the
    // object alive after reset().
    return Dispatch(p, false);
}

Variant Dispatch::invoke(const wchar_t* name, WORD flags, std::vector<Variant>& args,
                         NamedArgs& named, bool put) const {
    if (!p_)
        fail(E_POINTER);
    // The member's id, then the ids of the named arguments.
    std::vector<LPOLESTR> names{const_cast<LPOLESTR>(name)};
    for (auto& n : named)
        names.push_back(const_cast<LPOLESTR>(n.first.c_str()));
    std::vector<DISPID> ids(names.size());
    HRESULT hr = p_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                   LOCALE_USER_DEFAULT, ids.data());
    if (FAILED(hr))
        fail(hr);
    // Named arguments come first, positional ones after them in reverse order; a property's
    // new value is the named argument DISPID_PROPERTYPUT.
    std::vector<VARIANTARG> vargs;
    std::vector<DISPID> named_ids;
    for (size_t i = 0; i < named.size(); ++i) {
        // A shallow copy: args and named still own the strings and objects, so vargs must not be
        // cleared.
        vargs.push_back(*named[i].second.get());
        named_ids.push_back(ids[i + 1]);
    }
    // With positional a, b and named X the array is X, b, a, and named_ids holds X's id alone.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        vargs.push_back(*it->get());
    // This id pairs with vargs[0], which is the new value only while named is empty, as put()
    // leaves it.
    if (put)
        named_ids.insert(named_ids.begin(), DISPID_PROPERTYPUT);
    DISPPARAMS params{};
    params.rgvarg = vargs.empty() ? nullptr : vargs.data();
    params.cArgs = static_cast<UINT>(vargs.size());
    params.rgdispidNamedArgs = named_ids.empty() ? nullptr : named_ids.data();
    params.cNamedArgs = static_cast<UINT>(named_ids.size());
    Variant result;
    EXCEPINFO info{};
    UINT bad_arg = 0;
    hr = p_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                    put ? nullptr : result.get(), &info, &bad_arg);
    // A server may put off filling in the details until asked; this has to happen before
    // com_error_text reads them.
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    const bool exception = hr == DISP_E_EXCEPTION;
    const std::string text =
        FAILED(hr) ? com_error_text(hr, exception ? &info : nullptr) : std::string();
    if (exception && info.scode)
        hr = info.scode;
    // The caller of Invoke owns these strings. They are freed only now because text was built from
    // the description; SysFreeString ignores null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (FAILED(hr))
        throw ComError{hr, text};
    return result;
}

Variant Dispatch::get(const wchar_t* name, std::vector<Variant> args, NamedArgs named) const {
    // Both flags go together so that one call serves a method and a property read alike.
    return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, named, false);
}

Dispatch Dispatch::object(const wchar_t* name, std::vector<Variant> args) const {
    // dispatch() borrows from a temporary Variant that ends with this statement, so the new
    // Dispatch needs a reference of its own. A member that yields no object throws
    // DISP_E_TYPEMISMATCH.
    return Dispatch(get(name, std::move(args)).dispatch());
}

void Dispatch::put(const wchar_t* name, Variant value, std::vector<Variant> args) const {
    // The value travels as the first (named) argument, the indexes after it.
    NamedArgs none;
    std::vector<Variant> all = std::move(args);
    // Last here means first after invoke reverses the list: indexes 1, 2 and value v go out as v,
    // 2, 1.
    all.push_back(std::move(value));
    invoke(name, DISPATCH_PROPERTYPUT, all, none, true);
}

ComScope::ComScope() {
    _mm_com_init();
}

// Runs also when a ComError unwinds the scope, which keeps the thread's count in pairs.
ComScope::~ComScope() {
    _mm_com_uninit();
}

}  // namespace platform::win

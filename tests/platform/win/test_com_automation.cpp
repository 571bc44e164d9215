// COM automation of the Windows backend under Wine: the late-bound calls against an object
// Wine ships (Scripting.Dictionary), the error texts when Word and Excel are absent, and the
// mail-merge operations against stand-ins for Word and Excel registered in this process
// under their ProgIDs, which record every call the backend makes. Only a real Word and Excel
// can show that their own object models answer these calls as the stand-ins do.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/office.h"
#include "platform/win/com_dispatch.h"

using platform::win::ComError;
using platform::win::ComScope;
using platform::win::Dispatch;
using platform::win::NamedArgs;
using platform::win::Variant;

namespace {

// --- A scriptable stand-in: every member call goes to one handler ---------------------------

struct Call {
    // In lower case, because name_of returns the key that GetIDsOfNames stored. The handlers
    // therefore compare with lower-case literals.
    std::wstring member;
    WORD flags = 0;
    // These pointers lead into the caller's argument array and hold only while Invoke runs. A
    // handler that needs a value later must copy it.
    std::vector<VARIANT*> args;              // positional, in order
    std::map<std::wstring, VARIANT*> named;  // by lower-case name
    // Stays null for reads and method calls, so handlers test it to tell setting a property from
    // getting it.
    VARIANT* value = nullptr;                // the new value of a property put
};

// The way a handler reports an error. Invoke catches it and turns it into the COM exception record
// that the backend reads.
struct Failure {
    HRESULT code;
    std::wstring description;
};

using Handler = std::function<void(Call&, VARIANT* result)>;  // throws Failure

// One table serves all Scriptable objects and holds both member and argument names, so an id means
// the same name wherever it is used. Entries are never removed.
std::map<std::wstring, DISPID>& name_ids() {
    static std::map<std::wstring, DISPID> ids;
    return ids;
}
std::wstring lower(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(towlower(c));
    return s;
}
// Searches by value, which is enough for a table this small. An unknown id gives an empty name,
// which matches no member in the handlers.
std::wstring name_of(DISPID id) {
    for (const auto& [n, i] : name_ids())
        if (i == id)
            return n;
    return {};
}

// Goes up in Scriptable's constructor and down in its destructor. TearDown expects zero, so a
// reference the backend forgets to release fails the test.
int g_live_objects = 0;

// An IDispatch object without fixed members: GetIDsOfNames gives any name an id, and Invoke
// unpacks the arguments into a Call for the handler. Objects returned by a handler are again
// Scriptables, so a chain such as Documents.Item(1).MailMerge becomes nested handlers.
class Scriptable : public IDispatch {
  public:
    explicit Scriptable(Handler h) : handler_(std::move(h)) { ++g_live_objects; }
    virtual ~Scriptable() { --g_live_objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because refs_ no longer exists after the delete.
        const long n = --refs_;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    // With no type information to offer, callers have to go through GetIDsOfNames and Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // The first name is the member and the rest are its named arguments; all go through the
        // same table. No name is refused here, so a wrong member shows up later, when the handler
        // calls no_member.
        for (UINT i = 0; i < count; ++i) {
            auto& table = name_ids();
            const std::wstring key = lower(names[i]);
            // A new name gets the table size plus 100: the first is 100, the next 101. This keeps
            // the ids positive and apart from reserved ones such as DISPID_PROPERTYPUT, which is
            // negative.
            auto it = table.find(key);
            if (it == table.end())
                it = table.emplace(key, static_cast<DISPID>(table.size() + 100)).first;
            ids[i] = it->second;
        }
        return S_OK;
    }
    // Runs the handler and translates its outcome: a normal return becomes S_OK, and a Failure
    // becomes DISP_E_EXCEPTION with the details in info.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT*) override {
        Call call;
        call.member = name_of(id);
        call.flags = flags;
        // Named arguments fill the front of rgvarg, and the positional ones follow them in reverse
        // order.
        const UINT named = params->cNamedArgs;
        for (UINT i = 0; i < named; ++i) {
            // The new value of a property put arrives as a named argument with this reserved id,
            // which is not in name_ids.
            if (params->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT)
                call.value = &params->rgvarg[i];
            else
                call.named[name_of(params->rgdispidNamedArgs[i])] = &params->rgvarg[i];
        }
        // Walks backwards to restore the written order. With three arguments, one of them named,
        // it takes rgvarg[2] and then rgvarg[1], and leaves the named rgvarg[0] out.
        for (UINT i = params->cArgs; i > named; --i)
            call.args.push_back(&params->rgvarg[i - 1]);
        // A caller that wants no result passes null. The handler then writes here, and clearing it
        // afterwards releases any object it made, which keeps g_live_objects right.
        VARIANT ignored;
        VariantInit(&ignored);
        try {
            handler_(call, result ? result : &ignored);
        } catch (const Failure& f) {
            VariantClear(&ignored);
            // Without a record to fill, the code itself is the only thing that can be reported.
            if (!info)
                return f.code;
            *info = EXCEPINFO{};
            // Both strings pass to the caller, which has to free them.
            info->bstrSource = SysAllocString(L"Stand-in");
            info->bstrDescription = SysAllocString(f.description.c_str());
            // The return value says only that an exception took place; the handler's own code
            // travels in this field.
            info->scode = f.code;
            return DISP_E_EXCEPTION;
        }
        VariantClear(&ignored);
        return S_OK;
    }

  private:
    // Starts at one for whoever creates the object. Factory::CreateInstance releases that
    // reference, while set_object hands it over to the VARIANT.
    long refs_ = 1;
    Handler handler_;
};

// Results and arguments.
void set_object(VARIANT* out, Handler h) {
    // The VARIANT takes over the object's first reference, so no AddRef is needed. Its old content
    // is overwritten without being cleared, so it must own nothing on entry.
    out->vt = VT_DISPATCH;
    out->pdispVal = new Scriptable(std::move(h));
}
void set_text(VARIANT* out, const std::wstring& s) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(s.c_str());
}
void set_long(VARIANT* out, long v) {
    out->vt = VT_I4;
    out->lVal = v;
}
// Accepts whatever COM can convert, for example the text "3". The conversion goes into a copy, so
// the caller's argument keeps its type.
long as_long(VARIANT* v) {
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, v, 0, VT_I4)))
        throw Failure{DISP_E_TYPEMISMATCH, L"not a number"};
    return t.lVal;
}
std::wstring as_text(VARIANT* v) {
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, v, 0, VT_BSTR)))
        throw Failure{DISP_E_TYPEMISMATCH, L"not a text"};
    // A null BSTR is a valid empty string in COM. The text is copied out before the VARIANT that
    // owns it is cleared.
    std::wstring s = t.bstrVal ? t.bstrVal : L"";
    VariantClear(&t);
    return s;
}
// VARIANT_TRUE converts to -1, so the test is for anything but zero and not for 1.
bool as_bool(VARIANT* v) {
    return as_long(v) != 0;
}
// An argument by position or by name.
VARIANT* arg(Call& c, size_t pos, const wchar_t* name) {
    // A named argument wins over a position, and positions count from 0. For ReadOnly at position
    // 2, the backend may name it or pass it third.
    const auto it = c.named.find(lower(name));
    if (it != c.named.end())
        return it->second;
    if (pos < c.args.size())
        return c.args[pos];
    throw Failure{DISP_E_PARAMNOTFOUND, std::wstring(L"missing argument ") + name};
}
[[noreturn]] void no_member(const Call& c) {
    throw Failure{DISP_E_MEMBERNOTFOUND, L"no member " + c.member};
}

// A class object that hands out one application object per creation.
class Factory : public IClassFactory {
  public:
    // The function given must return a new object with one reference, which CreateInstance then
    // releases.
    explicit Factory(std::function<IDispatch*()> make) : make_(std::move(make)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            // No AddRef is needed, because the counts of this class are fixed.
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return constants, and the object never deletes itself. It is a member of
    // the test fixture and must outlive its registration.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The object arrives with one reference and QueryInterface adds another. Dropping the
        // first leaves the caller as sole owner, or destroys the object when the interface was
        // refused.
        IDispatch* app = make_();
        const HRESULT hr = app->QueryInterface(riid, out);
        app->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    std::function<IDispatch*()> make_;
};

// Registers `factory` under `prog_id` for this process while it lives.
class Registration {
  public:
    // Two entries are needed: the registry key leads from the ProgID to the class id, and the
    // registered class object leads from the class id to the factory. COM must be initialised on
    // this thread first.
    Registration(const wchar_t* prog_id, const wchar_t* clsid_text, Factory* factory)
        : prog_id_(prog_id) {
        CLSIDFromString(clsid_text, &clsid_);
        const std::wstring key = std::wstring(prog_id) + L"\\CLSID";
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr);
        // The size is in bytes and includes the closing null: a class id of 38 characters takes 39
        // times 2, or 78 bytes.
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid_text),
                       static_cast<DWORD>((wcslen(clsid_text) + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
        // REGCLS_MULTIPLEUSE keeps the factory available after the first creation, which tests
        // that call the backend more than once depend on.
        ok_ = SUCCEEDED(CoRegisterClassObject(clsid_, factory, CLSCTX_LOCAL_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~Registration() {
        // The cookie identifies the registration to revoke. This has to happen while COM is still
        // initialised and the factory still exists.
        CoRevokeClassObject(cookie_);
        // Removes the ProgID key together with its CLSID subkey, so a later test finds the program
        // absent again.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, prog_id_.c_str());
    }
    bool ok() const { return ok_; }

  private:
    std::wstring prog_id_;
    CLSID clsid_{};
    DWORD cookie_ = 0;
    bool ok_ = false;
};

// --- Word -------------------------------------------------------------------------------------

struct FakeWord {
    struct Table {
        long rows = 0, cols = 0;
        // Keyed by row and column, both counted from 1 as the backend counts them.
        std::map<std::pair<long, long>, std::wstring> text;
    };
    struct Document {
        Document(std::wstring name = {}) : full_name(std::move(name)) {}
        std::wstring full_name;
        // Stays at -1 until the backend sets MainDocumentType, so a test can tell a missing
        // assignment from a wrong one.
        long main_type = -1;
        std::vector<std::pair<std::wstring, std::wstring>> fields;  // (where, name)
        std::vector<Table> tables;
        std::map<std::wstring, std::wstring> data_source;  // OpenDataSource's named arguments
        bool activated = false;
    };
    bool visible = false;
    int applications = 0;
    // Handlers remember an index into this vector and not a reference, because Open appends to it
    // and may move the elements.
    std::vector<Document> documents;
    // Index of the active document, or -1 for none. It changes when a document's Activate is
    // called; opening a document leaves it as it is.
    int active = -1;
    std::vector<std::pair<std::wstring, bool>> opened;  // (file, read-only)
    std::wstring selection_text = L"selected words";
    bool word_activated = false;

    // Raised when ActiveDocument is read with nothing active. The tests look for the same code at
    // the end of the backend's message.
    static constexpr HRESULT NO_DOCUMENT = static_cast<HRESULT>(0x800A1098);

    // Builds a Range object over a text stored elsewhere, which must outlive it. "Where" is an
    // extra member for the tests: it carries a label such as "cell 2,1" that shows which range the
    // backend passed on.
    Handler range(const std::wstring& where, std::wstring* text) {
        return [where, text](Call& c, VARIANT* out) {
            if (c.member == L"where")
                set_text(out, where);
            else if (c.member == L"text" && c.value)
                *text = as_text(c.value);
            else if (c.member == L"text")
                set_text(out, *text);
            else
                no_member(c);
        };
    }
    // Asks a Range argument for its label through the backend's own Dispatch. Anything that is not
    // an object fails, so it also checks that the backend passes a range and not, say, a text.
    static std::wstring where_of(VARIANT* v) {
        if (v->vt != VT_DISPATCH || !v->pdispVal)
            throw Failure{DISP_E_TYPEMISMATCH, L"Range is no object"};
        return Dispatch(v->pdispVal).get(L"Where").to_text();
    }
    // The nested handlers capture the index and look the document up again on each call, since
    // documents may have grown in between.
    Handler document(int i) {
        return [this, i](Call& c, VARIANT* out) {
            Document& d = documents[static_cast<size_t>(i)];
            if (c.member == L"fullname") {
                set_text(out, d.full_name);
            } else if (c.member == L"activate") {
                d.activated = true;
                active = i;
            } else if (c.member == L"mailmerge") {
                set_object(out, [this, i](Call& m, VARIANT* r) {
                    Document& doc = documents[static_cast<size_t>(i)];
                    if (m.member == L"maindocumenttype" && m.value) {
                        doc.main_type = as_long(m.value);
                    } else if (m.member == L"opendatasource") {
                        // Records the named arguments and ignores positional ones. Booleans are
                        // spelled out here, because VariantChangeType without VARIANT_ALPHABOOL
                        // would give a number as text, such as -1 for true.
                        for (const auto& [name, v] : m.named)
                            doc.data_source[name] =
                                v->vt == VT_BOOL ? (v->boolVal ? L"True" : L"False") : as_text(v);
                    } else if (m.member == L"fields") {
                        set_object(r, [this, i](Call& f, VARIANT*) {
                            if (f.member != L"add")
                                no_member(f);
                            // Stores the place and the name of the merge field in the order of the
                            // calls, which lets a test check the sequence too.
                            documents[static_cast<size_t>(i)].fields.emplace_back(
                                where_of(arg(f, 0, L"Range")), as_text(arg(f, 1, L"Name")));
                        });
                    } else {
                        no_member(m);
                    }
                });
            } else if (c.member == L"tables") {
                set_object(out, [this, i](Call& t, VARIANT* r) {
                    if (t.member != L"add")
                        no_member(t);
                    Document& doc = documents[static_cast<size_t>(i)];
                    // The label is not kept; the call is there to fail when Range is not an
                    // object.
                    where_of(arg(t, 0, L"Range"));
                    doc.tables.push_back(
                        {as_long(arg(t, 1, L"NumRows")), as_long(arg(t, 2, L"NumColumns")), {}});
                    // The table is remembered by its index for the same reason as the document:
                    // both vectors can move their elements.
                    const size_t k = doc.tables.size() - 1;
                    set_object(r, [this, i, k](Call& tc, VARIANT* cell) {
                        if (tc.member != L"cell")
                            no_member(tc);
                        const long row = as_long(arg(tc, 0, L"Row")),
                                   col = as_long(arg(tc, 1, L"Column"));
                        set_object(cell, [this, i, k, row, col](Call& cc, VARIANT* rr) {
                            if (cc.member != L"range")
                                no_member(cc);
                            // The bounds are checked when Range is read, not when Cell is called.
                            // In a table of 2 rows, Cell(3, 1) still gives an object, and its
                            // Range then fails.
                            Table& tab = documents[static_cast<size_t>(i)].tables[k];
                            if (row > tab.rows || col > tab.cols)
                                throw Failure{static_cast<HRESULT>(0x800A1735),
                                              L"集合所要求的成员不存在。"};
                            // This label ends up in Document::fields when the range is given to
                            // Fields.Add, so row 2, column 1 is recorded as "cell 2,1".
                            const std::wstring where =
                                L"cell " + std::to_wstring(row) + L"," + std::to_wstring(col);
                            // The first use of a cell creates its empty text. A map does not move
                            // its entries when others are added, so the pointer stays good as more
                            // cells are touched.
                            set_object(rr, range(where, &tab.text[{row, col}]));
                        });
                    });
                });
            } else {
                no_member(c);
            }
        };
    }
    // Returns a new application object with one reference, which the factory releases. All such
    // objects work on this one FakeWord, so state carries over from one backend call to the next.
    IDispatch* application() {
        ++applications;
        return new Scriptable([this](Call& c, VARIANT* out) {
            if (c.member == L"visible" && c.value) {
                visible = as_bool(c.value);
            } else if (c.member == L"activate") {
                word_activated = true;
            } else if (c.member == L"activedocument") {
                // Fails as Word does without an open document; the description must reach the user
                // through the backend's message.
                if (active < 0)
                    throw Failure{NO_DOCUMENT, L"此命令无效，因为没有打开的文档。"};
                set_object(out, document(active));
            } else if (c.member == L"selection") {
                set_object(out, [this](Call& s, VARIANT* r) {
                    if (s.member != L"range")
                        no_member(s);
                    set_object(r, range(L"selection", &selection_text));
                });
            } else if (c.member == L"documents") {
                set_object(out, [this](Call& d, VARIANT* r) {
                    if (d.member == L"count") {
                        set_long(r, static_cast<long>(documents.size()));
                    } else if (d.member == L"item") {
                        // Documents count from 1, so Item(1) is documents[0]. Zero and anything
                        // above the count raise a failure.
                        const long i = as_long(arg(d, 0, L"Index"));
                        if (i < 1 || i > static_cast<long>(documents.size()))
                            throw Failure{static_cast<HRESULT>(0x800A1735),
                                          L"集合所要求的成员不存在。"};
                        set_object(r, document(static_cast<int>(i - 1)));
                    } else if (d.member == L"open") {
                        const std::wstring file = as_text(arg(d, 0, L"FileName"));
                        // FileName is the first argument and ReadOnly the third when passed by
                        // position. Leaving either out fails the call.
                        opened.emplace_back(file, as_bool(arg(d, 2, L"ReadOnly")));
                        // The new document is not made active, so a test can see whether the
                        // backend activates it itself.
                        documents.push_back({file});
                        set_object(r, document(static_cast<int>(documents.size() - 1)));
                    } else {
                        no_member(d);
                    }
                });
            } else {
                no_member(c);
            }
        });
    }
};

// --- Excel ------------------------------------------------------------------------------------

struct FakeExcel {
    using Value = std::variant<std::monostate, double, std::wstring, bool>;
    struct Sheet {
        std::wstring name;
        // Keyed by row and column from 1. A cell with no entry is empty.
        std::map<std::pair<long, long>, Value> cells;
    };
    // The path must match exactly, including case and slashes.
    std::map<std::wstring, std::vector<Sheet>> books;  // by path
    // Visible and alerts start as true, so finding them false proves that the backend switched
    // them off.
    bool visible = true, alerts = true, read_only = false, quit = false;
    int closed = 0, saved = 0;

    // The sheet is held by pointer, so the books must not be altered while cell objects exist. The
    // tests fill them in SetUp before the backend runs.
    Handler cell(Sheet* s, long row, long col) {
        return [this, s, row, col](Call& c, VARIANT* out) {
            if (c.member == L"value") {
                const auto it = s->cells.find({row, col});
                // An empty cell leaves the result as the caller passed it, which is an empty
                // VARIANT if the caller initialised it.
                if (it == s->cells.end())
                    return;
                // The stored type decides the VARIANT type. A number always leaves as a double, so
                // 12 reaches the backend as 12.0.
                if (auto* d = std::get_if<double>(&it->second)) {
                    out->vt = VT_R8;
                    out->dblVal = *d;
                } else if (auto* t = std::get_if<std::wstring>(&it->second)) {
                    set_text(out, *t);
                } else if (auto* b = std::get_if<bool>(&it->second)) {
                    out->vt = VT_BOOL;
                    out->boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
                }
            } else if (c.member == L"end") {
                // The search below goes left only, so any other direction is refused rather than
                // answered wrongly.
                if (as_long(arg(c, 0, L"Direction")) != -4159)
                    throw Failure{E_INVALIDARG, L"direction"};
                // Finds the rightmost filled cell at or before this column, passing over gaps.
                // With columns 1, 2 and 4 filled, a start at 16384 ends at 4. An empty row ends at
                // column 1, never at 0.
                long last = 1;
                for (const auto& [rc, v] : s->cells)
                    if (rc.first == row && rc.second <= col &&
                        !std::holds_alternative<std::monostate>(v))
                        last = std::max(last, rc.second);
                set_object(out, cell(s, row, last));
            } else if (c.member == L"column") {
                set_long(out, col);
            } else {
                no_member(c);
            }
        };
    }
    Handler sheet(Sheet* s) {
        return [this, s](Call& c, VARIANT* out) {
            if (c.member == L"name") {
                // A name reserved for the tests: such a sheet exists and is counted, but reading
                // its name fails.
                if (s->name == L"!unreadable")
                    throw Failure{E_FAIL, L"name cannot be read"};
                set_text(out, s->name);
            } else if (c.member == L"columns") {
                set_object(out, [](Call& k, VARIANT* r) {
                    if (k.member != L"count")
                        no_member(k);
                    // The width of the sheet, which gives a caller the far right column from which
                    // to start End.
                    set_long(r, 16384);
                });
            } else if (c.member == L"cells") {
                set_object(out, cell(s, as_long(arg(c, 0, L"RowIndex")),
                                     as_long(arg(c, 1, L"ColumnIndex"))));
            } else {
                no_member(c);
            }
        };
    }
    IDispatch* application() {
        return new Scriptable([this](Call& c, VARIANT* out) {
            if (c.member == L"visible" && c.value) {
                visible = as_bool(c.value);
            } else if (c.member == L"displayalerts" && c.value) {
                alerts = as_bool(c.value);
            } else if (c.member == L"quit") {
                quit = true;
            } else if (c.member == L"workbooks") {
                set_object(out, [this](Call& w, VARIANT* r) {
                    if (w.member != L"open")
                        no_member(w);
                    const std::wstring path = as_text(arg(w, 0, L"Filename"));
                    // Kept so that a test can check how the workbook was opened. It is set before
                    // the path is looked up, so a failed open changes it too.
                    read_only = as_bool(arg(w, 2, L"ReadOnly"));
                    auto it = books.find(path);
                    if (it == books.end())
                        throw Failure{static_cast<HRESULT>(0x800A03EC), L"找不到 " + path};
                    // Points at the entry inside the map, which stays in place as long as the book
                    // is not removed.
                    std::vector<Sheet>* book = &it->second;
                    set_object(r, [this, book](Call& b, VARIANT* rr) {
                        if (b.member == L"close") {
                            ++closed;
                            // SaveChanges has to be passed on each Close. A true value raises
                            // saved, which the tests expect to stay at 0.
                            saved += as_bool(arg(b, 0, L"SaveChanges")) ? 1 : 0;
                        } else if (b.member == L"sheets") {
                            // Sheets takes a number counted from 1; choosing a sheet by name goes
                            // through Worksheets below.
                            set_object(rr, [this, book](Call& s, VARIANT* r3) {
                                if (s.member == L"count")
                                    set_long(r3, static_cast<long>(book->size()));
                                else if (s.member == L"item")
                                    set_object(r3, sheet(&(*book)[static_cast<size_t>(
                                                       as_long(arg(s, 0, L"Index")) - 1)]));
                                else
                                    no_member(s);
                            });
                        } else if (b.member == L"worksheets") {
                            // The index may be a text or a number. A text must equal a sheet name
                            // exactly, and an unknown one raises a failure, which is what sends
                            // the backend to worksheet 1.
                            VARIANT* which = arg(b, 0, L"Index");
                            if (which->vt == VT_BSTR) {
                                for (auto& sh : *book)
                                    if (sh.name == as_text(which))
                                        return set_object(rr, sheet(&sh));
                                throw Failure{static_cast<HRESULT>(0x8002000B), L"下标越界"};
                            }
                            set_object(rr,
                                       sheet(&(*book)[static_cast<size_t>(as_long(which) - 1)]));
                        } else {
                            no_member(b);
                        }
                    });
                });
            } else {
                no_member(c);
            }
        });
    }
};

// These ids join a ProgID to its factory inside Registration; the backend asks by ProgID.
const wchar_t* const WORD_CLSID = L"{1b32e23d-138c-4656-a911-e5ee46d7a18f}";
const wchar_t* const EXCEL_CLSID = L"{81277bb2-31ea-4d4d-8f88-1318d6a39bda}";

// COM for the test's own thread, under the counted initialisation the backend uses.
class ComAutomation : public ::testing::Test {
  protected:
    // The test holds its own initialisation for its whole length. When the backend's ComScope
    // ends, COM stays up on this thread, and with it the registered class object.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override {
        // Both checks come before CoUninitialize, while the objects can still be counted as the
        // backend left them. A depth other than 0 means a ComScope was not closed.
        EXPECT_EQ(platform::_mm_com_depth(), 0);
        EXPECT_EQ(g_live_objects, 0);  // every reference the backend took was dropped
        CoUninitialize();
    }
};

}  // namespace

TEST_F(ComAutomation, LateBoundCallsOnAnObjectWineShips) {
    {
        // The inner block makes the scope end before the last depth check. The dictionary is
        // declared after the scope, so it is released first, while COM is still initialised.
        ComScope com;
        EXPECT_EQ(platform::_mm_com_depth(), 1);
        const Dispatch dict = Dispatch::create(L"Scripting.Dictionary");
        dict.call(L"Add", {Variant(L"甲"), Variant(1)});
        dict.call(L"Add", {Variant(L"乙"), Variant(L"二")});
        EXPECT_EQ(dict.get(L"Count").to_long(), 2);
        EXPECT_EQ(dict.get(L"Item", {Variant(L"乙")}).to_text(), L"二");
        // The value and the key travel differently: 5.5 goes as the property-put value, and the
        // key as an ordinary positional argument.
        dict.put(L"Item", Variant(5.5), {Variant(L"甲")});  // an indexed property put
        EXPECT_EQ(dict.get(L"Item", {Variant(L"甲")}).to_text(), L"5.5");
        // A COM true becomes -1 as a number, so the check is for anything but zero.
        EXPECT_TRUE(dict.get(L"Exists", {Variant(L"甲")}).to_long() != 0);
        EXPECT_EQ(dict.get(L"Exists", {Variant(L"丙")}).to_long(), 0);
        try {
            dict.call(L"Add", {Variant(L"甲"), Variant(2)});
            ADD_FAILURE() << "a second key 甲 was accepted";
        } catch (const ComError& e) {
            // The dictionary's own code (key already exists); Wine gives no description.
            EXPECT_EQ(static_cast<unsigned long>(e.code), 0x800A01C9ul) << e.text;
            EXPECT_NE(e.text.find("0x800A01C9"), std::string::npos) << e.text;
        }
        try {
            dict.get(L"NoSuchMember");
            ADD_FAILURE() << "an unknown member answered";
        } catch (const ComError& e) {
            EXPECT_EQ(e.code, DISP_E_UNKNOWNNAME) << e.text;
        }
    }
    EXPECT_EQ(platform::_mm_com_depth(), 0);
}

TEST_F(ComAutomation, WordAndExcelAbsent) {
    auto field = platform::_mm_word_insert_field("姓名");
    EXPECT_FALSE(field.ok);
    EXPECT_EQ(field.message.rfind("插入失败：", 0), 0u) << field.message;
    EXPECT_NE(field.message.find("0x800401F3"), std::string::npos)
        << field.message;  // no such class
    auto table = platform::_mm_word_insert_table({"A", "B"});
    EXPECT_FALSE(table.ok);
    EXPECT_EQ(table.message.rfind("插入表格失败：", 0), 0u) << table.message;
    EXPECT_FALSE(platform::_mm_word_open_template("C:\\a.docx", "C:\\b.xlsx").ok);
    EXPECT_TRUE(platform::_mm_excel_com_sheet_names("C:\\b.xlsx").empty());
    EXPECT_TRUE(platform::_mm_excel_com_row_texts("C:\\b.xlsx", "", 1).empty());
    // Nothing to insert: Word is not even looked for.
    EXPECT_EQ(platform::_mm_word_insert_field("  ").message, "字段名为空");
    EXPECT_EQ(platform::_mm_word_insert_table({}).message, "字段列表为空");
}

// Puts a FakeWord behind the ProgID "Word.Application" for one test. The tests fill word_, call
// the backend, and then read from word_ what it did.
class WordStandIn : public ComAutomation {
  protected:
    void SetUp() override {
        ComAutomation::SetUp();
        registration_ = std::make_unique<Registration>(L"Word.Application", WORD_CLSID, &factory_);
        ASSERT_TRUE(registration_->ok());
    }
    // The registration goes first, because revoking it needs COM, which the base TearDown shuts
    // down. The leak check there then runs with the factory out of reach.
    void TearDown() override {
        registration_.reset();
        ComAutomation::TearDown();
    }
    FakeWord word_;
    // Declared after word_ and before registration_, so the state exists before the factory and
    // the registration is the first of the three to be destroyed.
    Factory factory_{[this] { return word_.application(); }};
    std::unique_ptr<Registration> registration_;
};

TEST_F(WordStandIn, FieldAtTheSelection) {
    word_.documents.push_back({L"C:\\docs\\letter.docx"});
    word_.active = 0;
    // The spaces around the name must be trimmed: the field recorded below is the bare name.
    const auto r = platform::_mm_word_insert_field(" 姓名 ");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_TRUE(word_.visible);
    const auto& doc = word_.documents[0];
    EXPECT_EQ(doc.main_type, 1);  // mailing labels
    ASSERT_EQ(doc.fields.size(), 1u);
    EXPECT_EQ(doc.fields[0].first, L"selection");
    EXPECT_EQ(doc.fields[0].second, L"姓名");
}

TEST_F(WordStandIn, NoDocumentGivesWordsOwnText) {
    const auto r = platform::_mm_word_insert_field("姓名");
    EXPECT_FALSE(r.ok);
    // The message is made of the backend's prefix, the description from the Failure and its code
    // in hex, in that order.
    EXPECT_EQ(r.message, "插入失败：此命令无效，因为没有打开的文档。 (0x800A1098)");
    EXPECT_TRUE(word_.visible);  // started and shown, then failed for lack of a document
    const auto t = platform::_mm_word_insert_table({"A"});
    EXPECT_EQ(t.message, "插入表格失败：此命令无效，因为没有打开的文档。 (0x800A1098)");
}

TEST_F(WordStandIn, TableOfFields) {
    word_.documents.push_back({L"C:\\docs\\letter.docx"});
    word_.active = 0;
    const auto r = platform::_mm_word_insert_table({"A", "B", "丙"});
    EXPECT_TRUE(r.ok) << r.message;
    const auto& doc = word_.documents[0];
    EXPECT_EQ(doc.main_type, 1);
    ASSERT_EQ(doc.tables.size(), 1u);
    const auto& table = doc.tables[0];
    EXPECT_EQ(table.rows, 2);
    EXPECT_EQ(table.cols, 3);
    EXPECT_EQ(table.text.at({1, 1}), L"A");
    EXPECT_EQ(table.text.at({1, 3}), L"丙");
    EXPECT_EQ(table.text.at({2, 2}), L"");  // emptied before its field goes in
    // Row 1 holds the plain names and row 2 the merge fields, added from left to right. The
    // vectors are compared whole, so an extra field or another order fails.
    const std::vector<std::pair<std::wstring, std::wstring>> fields{
        {L"cell 2,1", L"A"}, {L"cell 2,2", L"B"}, {L"cell 2,3", L"丙"}};
    EXPECT_EQ(doc.fields, fields);
}

TEST_F(WordStandIn, TemplateOpenedOnceAndBound) {
    // Word has the template open already (its name in another case and with other slashes).
    word_.documents.push_back({L"C:\\Docs\\Other.docx"});
    // The match is the second document, so the search has to go past one that does not fit. Case
    // and slashes both differ from the path passed in below.
    word_.documents.push_back({L"C:\\Docs\\Letter.DOCX"});
    auto r = platform::_mm_word_open_template("c:/docs/letter.docx", "C:\\data\\名单.xlsx");
    EXPECT_TRUE(r.ok) << r.message;
    // Nothing was opened, so the document already there was reused, and index 1 shows it was the
    // right one.
    EXPECT_TRUE(word_.opened.empty());
    EXPECT_TRUE(word_.documents[1].activated);
    EXPECT_TRUE(word_.word_activated);
    EXPECT_EQ(word_.documents[1].main_type, 1);
    const std::map<std::wstring, std::wstring> source{{L"name", L"C:\\data\\名单.xlsx"},
                                                      {L"readonly", L"True"},
                                                      {L"linktosource", L"True"},
                                                      {L"addtorecentfiles", L"False"}};
    EXPECT_EQ(word_.documents[1].data_source, source);

    // Not open yet: opened for editing.
    r = platform::_mm_word_open_template("C:\\Docs\\New.docx", "C:\\data\\名单.xlsx");
    EXPECT_TRUE(r.ok) << r.message;
    ASSERT_EQ(word_.opened.size(), 1u);
    EXPECT_EQ(word_.opened[0].first, L"C:\\Docs\\New.docx");
    EXPECT_FALSE(word_.opened[0].second);
    EXPECT_EQ(word_.documents.size(), 3u);
    EXPECT_TRUE(word_.documents[2].activated);
}

// The Excel counterpart of WordStandIn, with one workbook already in place. It follows the same
// order: register after COM is up, and unregister before COM goes down.
class ExcelStandIn : public ComAutomation {
  protected:
    void SetUp() override {
        ComAutomation::SetUp();
        registration_ =
            std::make_unique<Registration>(L"Excel.Application", EXCEL_CLSID, &factory_);
        ASSERT_TRUE(registration_->ok());
        FakeExcel::Sheet list{L"名单", {}};
        list.cells[{1, 1}] = std::wstring(L" 姓名 ");
        list.cells[{1, 2}] = 12.0;
        // Column 3 is left without an entry, so the row has a gap that must come back as an empty
        // text.
        list.cells[{1, 4}] = true;
        list.cells[{2, 1}] = std::wstring(L"张三");
        // The order matters: the empty sheet is worksheet 1, which the fallback reads, and the
        // unreadable one stands between two good ones, so the listing has to go on after a
        // failure.
        excel_.books[L"C:\\data\\book.xls"] = {FakeExcel::Sheet{L"说明", {}},
                                               FakeExcel::Sheet{L"!unreadable", {}}, list};
    }
    void TearDown() override {
        registration_.reset();
        ComAutomation::TearDown();
    }
    FakeExcel excel_;
    Factory factory_{[this] { return excel_.application(); }};
    std::unique_ptr<Registration> registration_;
};

TEST_F(ExcelStandIn, SheetNamesSkipOneThatCannotBeRead) {
    const auto names = platform::_mm_excel_com_sheet_names("C:\\data\\book.xls");
    EXPECT_EQ(names, (std::vector<std::string>{"说明", "名单"}));
    // These checks cover the whole visit: Excel hidden and without alerts, the workbook opened
    // read-only and closed once without saving, and then Quit.
    EXPECT_FALSE(excel_.visible);
    EXPECT_FALSE(excel_.alerts);
    EXPECT_TRUE(excel_.read_only);
    EXPECT_EQ(excel_.closed, 1);
    EXPECT_EQ(excel_.saved, 0);
    EXPECT_TRUE(excel_.quit);
}

TEST_F(ExcelStandIn, RowTextsUpToTheLastFilledColumn) {
    auto texts = platform::_mm_excel_com_row_texts("C:\\data\\book.xls", "名单", 1);
    // Traced from row 1: the text is trimmed, 12 is shown as "12.0", the missing column 3 gives
    // "", and true gives "True". The list ends at column 4, the last filled one.
    EXPECT_EQ(texts, (std::vector<std::string>{"姓名", "12.0", "", "True"}));
    EXPECT_EQ(excel_.closed, 1);
    EXPECT_TRUE(excel_.quit);
    // A sheet name the workbook lacks reads worksheet 1 (empty here).
    texts = platform::_mm_excel_com_row_texts("C:\\data\\book.xls", "没有", 1);
    // In an empty row End stops at column 1, so the result is one empty text and not an empty
    // list.
    EXPECT_EQ(texts, std::vector<std::string>{""});
    // A workbook Excel cannot open: nothing, and Excel still quits.
    excel_.quit = false;
    // The failure comes from Workbooks.Open, after Excel has started. The flag was reset just
    // above because the earlier calls had already set it.
    EXPECT_TRUE(platform::_mm_excel_com_row_texts("C:\\data\\missing.xls", "", 1).empty());
    EXPECT_TRUE(excel_.quit);
}

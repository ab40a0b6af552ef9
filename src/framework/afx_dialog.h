// A modal dialog on a resource template, with a message map: a table of entries (message,
// control id, notification, handler) that one dialog procedure dispatches. No exception leaves
// the procedure. Handlers ask for the system's default handling by calling Default(), as the
// base class handlers below do.
#pragma once

#include <windows.h>

class CDialog;

// An entry's thunk calls the member handler. It returns true when the message was handled and
// *result holds the answer; false passes the message on to the default handling.
using MessageThunk = bool (*)(CDialog* dialog, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct MessageMapEntry {
    UINT message;      // 0 ends the table
    UINT controlId;    // WM_COMMAND only
    UINT notification; // WM_COMMAND only
    MessageThunk thunk;
    // A message whose number the system gives at run time (RegisterWindowMessage): the variable
    // that holds it; message is then kRegisteredMessageEntry.
    const UINT* registeredMessage = nullptr;
};

constexpr UINT kRegisteredMessageEntry = 0xFFFFFFFFu;

struct CDataExchange {
    BOOL m_bSaveAndValidate;
};

class CDialog {
public:
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    INT_PTR DoModal();
    void EndDialog(INT_PTR result);
    HWND GetSafeHwnd() const { return m_hWnd; }
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual const MessageMapEntry* GetMessageMap() const { return nullptr; }

    // Base handlers: each passes its message to the default handling.
    void OnPaint() { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    BOOL OnSetCursor(HWND, UINT, UINT) {
        Default();
        return FALSE;
    }

    // Within a handler: the message goes on to the system's default handling afterwards.
    void Default() { m_wantDefault = true; }
    bool TakeDefaultRequest() {
        bool wanted = m_wantDefault;
        m_wantDefault = false;
        return wanted;
    }

    HWND m_hWnd = nullptr;

protected:
    UINT m_templateId;
    HWND m_parent;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool m_wantDefault = false;
};

// Message map entries. Use inside a class that declares `using ThisClass = <the class>;`.
#define VANT_THUNK(body)                                                                                               \
    [](CDialog* d, WPARAM wParam, LPARAM lParam, LRESULT* result) -> bool {                                            \
        (void)wParam;                                                                                                  \
        (void)lParam;                                                                                                  \
        ThisClass* self = static_cast<ThisClass*>(d);                                                                  \
        *result = 0;                                                                                                   \
        body;                                                                                                          \
        return !d->TakeDefaultRequest();                                                                               \
    }

#define ON_WM_PAINT()                                                                                                  \
    { WM_PAINT, 0, 0, VANT_THUNK(self->OnPaint()) }
#define ON_WM_QUERYDRAGICON()                                                                                          \
    { WM_QUERYDRAGICON, 0, 0, VANT_THUNK(*result = reinterpret_cast<LRESULT>(self->OnQueryDragIcon())) }
#define ON_WM_TIMER()                                                                                                  \
    { WM_TIMER, 0, 0, VANT_THUNK(self->OnTimer(static_cast<UINT_PTR>(wParam))) }
#define ON_WM_SYSCOMMAND()                                                                                             \
    { WM_SYSCOMMAND, 0, 0, VANT_THUNK(self->OnSysCommand(static_cast<UINT>(wParam), lParam)) }
#define ON_WM_SETCURSOR()                                                                                              \
    {                                                                                                                  \
        WM_SETCURSOR, 0, 0,                                                                                            \
            VANT_THUNK(*result = self->OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam)))    \
    }
#define ON_MESSAGE(msg, fn)                                                                                            \
    { msg, 0, 0, VANT_THUNK(*result = self->fn(wParam, lParam)) }
#define ON_REGISTERED_MESSAGE(variable, fn)                                                                            \
    { kRegisteredMessageEntry, 0, 0, VANT_THUNK(*result = self->fn(wParam, lParam)), &variable }
#define ON_COMMAND_NOTIFY(id, code, fn)                                                                                \
    { WM_COMMAND, id, code, VANT_THUNK(self->fn()) }
#define ON_BN_CLICKED(id, fn) ON_COMMAND_NOTIFY(id, BN_CLICKED, fn)
#define ON_STN_CLICKED(id, fn) ON_COMMAND_NOTIFY(id, STN_CLICKED, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_COMMAND_NOTIFY(id, CBN_SELCHANGE, fn)
#define END_MESSAGE_MAP()                                                                                              \
    { 0, 0, 0, nullptr }

// Modal dialog and message map dispatch.
#include "framework/afx_dialog.h"

#include "framework/afx_app.h"

CDialog::CDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) {
        SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    }
}

INT_PTR CDialog::DoModal() {
    // A wide dialog: the template's captions are UTF-16, and an 8-bit dialog would turn those its
    // system's code page lacks into "?" (the Chinese captions on a Western system).
    return DialogBoxParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(m_templateId), m_parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(INT_PTR result) {
    if (m_hWnd != nullptr) {
        ::EndDialog(m_hWnd, result);
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange{saveAndValidate};
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        self->m_hWnd = window;
    } else {
        self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    if (self == nullptr) {
        return FALSE;
    }
    try {
        INT_PTR answer = self->Dispatch(message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrA(window, DWLP_USER, 0);
            self->m_hWnd = nullptr;
        }
        return answer;
    } catch (...) {
        // Nothing may unwind into the system's dialog manager; the message gets the default handling.
        self->TakeDefaultRequest();
        return FALSE;
    }
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return OnInitDialog();
    }
    if (const MessageMapEntry* entry = GetMessageMap()) {
        for (; entry->message != 0; ++entry) {
            UINT wanted = entry->registeredMessage != nullptr ? *entry->registeredMessage : entry->message;
            if (wanted != message || wanted == 0) {
                continue;
            }
            if (message == WM_COMMAND &&
                (entry->controlId != LOWORD(wParam) || entry->notification != HIWORD(wParam))) {
                continue;
            }
            LRESULT result = 0;
            m_wantDefault = false;
            if (!entry->thunk(this, wParam, lParam, &result)) {
                return FALSE;
            }
            // Messages whose answer is the procedure's own return value; others go through DWLP_MSGRESULT.
            switch (message) {
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
                return static_cast<INT_PTR>(result);
            default:
                SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
                return TRUE;
            }
        }
    }
    // The framework's default OK and Cancel: Enter and Escape end the dialog.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

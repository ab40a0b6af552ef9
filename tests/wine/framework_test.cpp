// The application framework under Wine: message map dispatch (command ids and notifications,
// answers, default handling), no exception leaving the dialog procedure or a thread, the default
// OK/Cancel ending the dialog, and the thread starter's id.
#include "framework/afx_dialog.h"
#include "framework/afx_thread.h"
#include "framework/sub_string.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr UINT WM_TEST_ANSWER = WM_APP + 1;
constexpr UINT WM_TEST_THROW = WM_APP + 2;

class TestDialog : public CDialog {
public:
    using ThisClass = TestDialog;
    TestDialog() : CDialog(200) {}

    std::vector<int> events;
    LRESULT answer = 0;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Clicks of both buttons (one notification that is not a click), an answer, a throw, then Escape.
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(1000, BN_SETFOCUS), 0);
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        PostMessageA(m_hWnd, WM_TEST_THROW, 0, 0);
        PostMessageA(m_hWnd, WM_TIMER, 7, 0);
        PostMessageA(m_hWnd, WM_APP + 3, 0, 0);
        return TRUE;
    }
    const MessageMapEntry* GetMessageMap() const override;

    void OnGo() { events.push_back(1000); }
    void OnBoom() {
        events.push_back(1001);
        throw std::runtime_error("handler failure");
    }
    LRESULT OnAnswer(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam * 2); }
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::runtime_error("message failure"); }
    void OnTimer(UINT_PTR id) {
        events.push_back(static_cast<int>(id));
        CDialog::OnTimer(id);
    }
    LRESULT OnFinish(WPARAM, LPARAM) {
        answer = SendMessageA(m_hWnd, WM_TEST_ANSWER, 21, 0);
        // Escape reaches the dialog as IDCANCEL and ends it.
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
};

using ThisClass = TestDialog;

const MessageMapEntry kTestMap[] = {
    ON_BN_CLICKED(1000, OnGo),
    ON_BN_CLICKED(1001, OnBoom),
    ON_MESSAGE(WM_TEST_ANSWER, OnAnswer),
    ON_MESSAGE(WM_TEST_THROW, OnThrow),
    {WM_TIMER, 0, 0,
     [](CDialog* d, WPARAM wParam, LPARAM, LRESULT*) -> bool {
         static_cast<TestDialog*>(d)->OnTimer(wParam);
         return !d->TakeDefaultRequest();
     }},
    ON_MESSAGE(WM_APP + 3, OnFinish),
    END_MESSAGE_MAP(),
};

const MessageMapEntry* TestDialog::GetMessageMap() const {
    return kTestMap;
}

TEST(Framework, MessageMapDispatchesAndSurvivesThrowingHandlers) {
    TestDialog dialog;
    INT_PTR result = dialog.DoModal();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.events, (std::vector<int>{1000, 1001, 7}));
    EXPECT_EQ(dialog.answer, 42);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

UINT __cdecl RecordId(LPVOID param) {
    *static_cast<DWORD*>(param) = GetCurrentThreadId();
    return 5;
}

UINT __cdecl Throws(LPVOID) {
    throw std::runtime_error("thread failure");
}

TEST(Framework, ThreadStarterGivesTheThreadsId) {
    DWORD seen = 0;
    auto thread = AfxBeginThread(RecordId, &seen);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Wait(5000));
    EXPECT_EQ(seen, thread->m_nThreadID);
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 5u);
}

TEST(Framework, ExceptionInAThreadEndsOnlyThatThread) {
    auto thread = AfxBeginThread(Throws, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->Wait(5000));
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 1u);
}

TEST(Framework, SystemLeadBytesFollowCodePage936) {
    // The rig runs Wine with the zh_CN locale, so the ANSI code page is 936.
    ASSERT_EQ(GetACP(), 936u);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_FALSE(IsDBCSLeadByte('|'));
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)) != 0, IsCp936LeadByte(static_cast<unsigned char>(b))) << b;
    }
}

} // namespace

// The application object: runs the control dialog modally and ends the program when it closes.
#pragma once

#include "framework/afx_app.h"

// The product title; the control window's caption is this followed by the version.
constexpr const char kProductTitle[] = "Vant Recorder ";
constexpr const char kProductVersion[] = "v9.0";

class CvantApp : public CWinApp {
public:
    CvantApp();
    BOOL InitInstance() override;
};

extern CvantApp theApp;

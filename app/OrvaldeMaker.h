// The application: one modal main dialog for the whole run.
#pragma once

#include "platform/platform.h"

class CKavrinoApp : public CWinApp
{
public:
    CKavrinoApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKavrinoApp theApp;

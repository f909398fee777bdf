// The class library as the program sees it: application, windows, dialogs,
// controls, menus, painting, files, exceptions and text.
#pragma once

#include "platform/win/types.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/cstring.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/exceptions.h"
#include "platform/ui/file.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/app.h"

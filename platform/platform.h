// The one header the program includes: its platform's storage, shell,
// process, profile and loading interfaces and the class library.
#pragma once

#include "platform/win/types.h"
#include "platform/win/handles.h"
#include "platform/paths/paths.h"
#include "platform/storage/storage.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/loader/loader.h"
#include "platform/ui/afx.h"
#include "platform/ui/resource_records.h"
#include "platform/shell/shell.h"

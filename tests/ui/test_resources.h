// A small resource table of test dialogs, menus, strings and pictures.
#pragma once

enum TestIds {
    IDD_TEST = 500,       // controls below, menu IDR_TEST_MENU, no OK/Cancel buttons
    IDD_BROKEN = 501,     // names a bitmap that does not exist
    IDD_DEFAULT_OK = 502, // an OK default button and a Cancel button
    IDR_TEST_MENU = 600,
    IDR_OTHER_MENU = 601,
    IDS_PRESENT = 700,
    IDI_TEST = 128,
    IDB_TEST = 157,
    IDC_LABEL = 1100,
    IDC_COMBO = 1101,
    IDC_GO = 1102,
    IDC_CHECK = 1103,
    IDC_EDIT = 1104,
    IDC_THROW = 1105,
    ID_MENU_FIRST = 32801,
    ID_MENU_OTHER = 32802,
};

void RegisterTestResources();

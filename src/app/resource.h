#pragma once
// Resource and command ids of the application shell (menus, panes, strings). Other areas keep
// their ids next to their own code.
#include "platform/base/wintypes.h"

constexpr UINT IDR_MAINFRAME = 128;     // menu, accelerators, icon and template string
constexpr UINT IDR_TRAYMENU = 149;      // notification-area menu
constexpr UINT IDD_PANE_RECORD = 130;   // record pane dialog

constexpr UINT ID_PANE_RECORD = 4000;
constexpr UINT ID_PANE_TIMELINE = 4001;

// Commands the shell routes or refers to.
constexpr UINT ID_RECORD = 32859;
constexpr UINT ID_RECORD_STOP = 32821;
constexpr UINT ID_SHOW_APP = 32860;
constexpr UINT ID_HIDE_APP = 32861;
constexpr UINT ID_PREFERENCES = 32865;
constexpr UINT ID_FULL_SCREEN = 32955;  // Playback menu, key F

constexpr UINT IDT_UPDATE_CHECK = 1145;  // main-frame timer, 20 minutes while update checks are on

// Strings.
constexpr UINT IDS_LANGFILE_FAILED = 35799;  // "Failed to load the language file (corrupt file or invalid XML)."
constexpr UINT IDS_FILE_NOT_FOUND = 35802;   // "The requested file doesn't exist."
// A recording whose folder was removed while it was written: "%1" its folder, "%2" where it was
// saved instead (35818) or why it could not be saved at all (35819).
constexpr UINT IDS_RECORDING_SAVED_ELSEWHERE = 35818;
constexpr UINT IDS_RECORDING_LOST = 35819;
constexpr UINT IDS_ABOUT_TITLE = 36120;      // "About Vorlix"
constexpr UINT IDS_WAIT_SAVING = 36163;      // "Please wait until the saving process is finished!"

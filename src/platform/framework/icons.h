#pragma once
// The icon and cursor store: every picture of the program by resource id, drawn here with QPainter
// (no image files), at any pixel size; the program asks for 16, 20, 24, 32 or 48 px (scaled to the
// screen's DPI by the caller, or through ScaledIconSize). A QIcon from the store is vector-backed:
// Qt asks it for the exact size it paints, so toolbar buttons, menus and high-DPI screens get sharp
// pictures, and the disabled look is drawn from the same shape.
//
// Three kinds of ids:
//   - icon resources (128 the program, 135 drop-down arrow, 144/145 drop-down glyph, ...);
//   - command icons by command id (the image manager of the toolbars and menus: 32859 Record,
//     57603 Save, ...). A toolbar or menu item shows the icon of its command; an update handler
//     may show another command's icon on it (CCmdUI::SetIcon);
//   - cursor resources (132 crosshair, 133 transparent, 134 eyedropper) with their hot spots, and
//     the system's standard cursor and icon ids (IDC_ARROW, IDI_WARNING, ...).
//
// Icon handles (HICON, HCURSOR) own one picture each and are freed with DestroyIcon/DestroyCursor.
// User-interface thread only (QPixmap, QCursor).
#include "platform/base/wintypes.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace fw {

// Icon resources.
constexpr UINT IDI_APP = 128;                // the program (idle): window, About box, tray
constexpr UINT IDI_APP_RECORDING = 129;      // the program while recording (tray)
constexpr UINT IDI_OPTIONS_DROPDOWN = 135;   // the record pane's option buttons (a down arrow)
constexpr UINT IDI_TASK_RECORD = 136;        // the Record task of the taskbar
constexpr UINT IDI_TASK_STOP = 140;          // the Stop task and the recording overlay
constexpr UINT IDI_DROPDOWN = 144;           // drop-down glyph of a pop-up toolbar control
constexpr UINT IDI_DROPDOWN_DISABLED = 145;  // the same glyph, disabled
constexpr UINT IDI_EYEDROPPER = 156;         // the eyedropper button

// The system's standard icons (message-box pictures).
constexpr UINT IDI_APPLICATION = 32512;
constexpr UINT IDI_ERROR = 32513;
constexpr UINT IDI_QUESTION = 32514;
constexpr UINT IDI_WARNING = 32515;
constexpr UINT IDI_INFORMATION = 32516;

// Cursor resources and their hot spots (in the 32 x 32 picture at 96 dpi).
constexpr UINT IDC_SELECTION_CROSS = 132;  // region selection crosshair, hot spot 15, 15
constexpr UINT IDC_BLANK = 133;            // fully transparent 32 x 32
constexpr UINT IDC_EYEDROPPER = 134;       // eyedropper, hot spot 3, 28

// The system's standard cursors.
constexpr UINT IDC_ARROW = 32512;
constexpr UINT IDC_IBEAM = 32513;
constexpr UINT IDC_WAIT = 32514;
constexpr UINT IDC_CROSS = 32515;
constexpr UINT IDC_SIZEALL = 32646;
constexpr UINT IDC_SIZEWE = 32644;
constexpr UINT IDC_SIZENS = 32645;
constexpr UINT IDC_NO = 32648;
constexpr UINT IDC_HAND = 32649;

// The sizes the store is asked for, pixels at 96 dpi.
constexpr int kIconSizes[] = {16, 20, 24, 32, 48};

// An icon resource, a command icon or a standard icon by id, vector-backed (any size). A null icon
// for unknown ids.
QIcon LoadIconImage(UINT id);
// The same at exactly `sizePx` pixels (a null icon for unknown ids; 16 when sizePx <= 0).
QIcon LoadIconImage(UINT id, int sizePx);
// The picture as a pixmap of `sizePx` × `sizePx`; disabled draws the greyed look. Null for unknown ids.
QPixmap IconPixmap(UINT id, int sizePx, bool disabled = false);
// True when the store has a picture for the id (icon resource, command or standard icon).
bool HasIcon(UINT id);

// The icon of a command for toolbars and menus (same as LoadIconImage for a command id).
inline QIcon CommandIcon(UINT commandId) { return LoadIconImage(commandId); }

// A nominal icon size at 96 dpi scaled to the screen (vertical DPI), snapped to the nearest of
// 16, 20, 24, 32 and 48 px at or below it; 16 at least.
int ScaledIconSize(int nominal96);
// The notification area's small-icon size, pixels (16 at 96 dpi).
int SmallIconSize();

// Icon handles: a new handle for an id at a size (nullptr for unknown ids); the caller destroys it.
HICON LoadIconResource(UINT id, int sizePx);
void DestroyIcon(HICON icon);
QIcon IconFromHandle(HICON icon);        // a null icon for nullptr
UINT IconResourceId(HICON icon);         // the id the handle was loaded from, 0 for nullptr

// A cursor resource or standard cursor by id, DPI-scaled with its hot spot. Unknown ids give the
// arrow. Never null.
QCursor LoadCursorImage(UINT id);
// Hot spot of a cursor resource at 96 dpi; (0, 0) for standard cursors and unknown ids.
POINT CursorHotSpot(UINT id);

// Cursor handles; the caller destroys them. nullptr for ids the store does not know. Loading a
// handle needs no GUI (static objects may hold one); its picture is made when first used.
HCURSOR LoadCursorResource(UINT id);
void DestroyCursor(HCURSOR cursor);
QCursor CursorFromHandle(HCURSOR cursor);  // the arrow for nullptr
UINT CursorResourceId(HCURSOR cursor);     // 0 for nullptr

}  // namespace fw

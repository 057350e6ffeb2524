#pragma once
// Modal runs of dialogs and boxes that go and come with the window they belong to.
//
// User-interface thread only.
class QDialog;
class QWidget;

namespace fw {

// Runs `dlg` modally for `owner` (a window of the program, usually from GetSafeOwner; may be
// null) and returns what its last exec() returned, or its result when it was ended while out of
// sight. The run
// - blocks the owner and the owner's other dialogs only (window modal): windows of the program
//   that do not belong to the owner, such as the notification-area icon and its menu, still
//   answer;
// - stands above the owner, and above other windows when the owner is always on top;
// - goes out of sight when the program hides the owner (Show/Hide, hiding to the notification
//   area) and comes back above the owner, not minimised, once the owner is shown again; the run
//   goes on meanwhile, and runs nested in it (a box above the dialog) go and come with it;
// - stands alone when the owner is not on the screen as it opens (hidden or minimised), or when
//   the program shows its dialog while the owner is hidden (Preferences from the tray menu), so
//   the user sees it at once, and takes its place above the owner once the owner is back;
// - comes back with the owner's other runs oldest first, each owned by the one before it as if
//   it had opened above it, so the newest stands on top and has the keyboard; an owner made
//   active hands the keyboard to its newest run (or to a box Qt opened above it).
// An owner that is destroyed ends the run as cancelled (the result stays what it was).
//
// Its first call also starts watching for modal boxes that Qt opens by itself inside its dialogs
// (the file dialog's "Directory not found", its overwrite question): they are made window modal as
// they show and go and come with the dialog they belong to, their exec() running on meanwhile.
int ExecModal(QDialog &dlg, QWidget *owner);

// Ends, as cancelled, every modal run that belongs to `owner` and the runs that belong to those
// (a box above a dialog of the owner), whether shown or out of sight with the owner: their
// ExecModal calls return once control is back in their loops. For an owner that goes while
// nothing would delete it yet.
void EndModalRunsOf(QWidget *owner);

}  // namespace fw

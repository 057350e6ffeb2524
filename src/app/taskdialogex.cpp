/*
 * Passes the href of a clicked dialog link, unchanged, to the platform's web-page opener.
 */
#include "app/taskdialogex.h"

#include "platform/shell/webpage.h"

void CTaskDialogEx::OnHyperlinkClicked(const QString &href) { platform::shell::OpenWebPage(href); }

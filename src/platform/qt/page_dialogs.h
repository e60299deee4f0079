#pragma once
// The web engine's JavaScript dialogs (alert, confirm, prompt) as the client
// shows them: titled like the window they belong to, Chinese buttons, and the
// page's message always shown as plain text.

#include <QString>

class QWidget;

namespace tessly::qt {

void page_alert(QWidget* parent, const QString& message);
bool page_confirm(QWidget* parent, const QString& message);
// False when the user cancels; otherwise *result holds the text entered.
bool page_prompt(QWidget* parent, const QString& message, const QString& preset, QString* result);

}  // namespace tessly::qt

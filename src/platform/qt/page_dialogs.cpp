/*
 * Shows a page's alert, confirm and prompt through one modal dialog built fresh for each call;
 * each wrapper passes on whether the dialog was accepted, and a prompt also gets the entered text.
 */
#include "platform/qt/page_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessly::qt {

namespace {

// One dialog for all three: the message, an optional text field, the buttons.
// Returns whether it was accepted; *text gets the field's text.
bool run_dialog(QWidget* parent, const QString& message, bool with_cancel, const QString* preset,
                QString* text) {
    QDialog dialog(parent);
    // The title is the parent's top-level window title, or "Tessly" when there is no parent or
    // that title is empty.
    QString title = parent ? parent->window()->windowTitle() : QString();
    dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("Tessly") : title);
    dialog.setMinimumWidth(340);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    auto* label = new QLabel(message, &dialog);
    // Page texts never become markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    QLineEdit* edit = nullptr;
    // A non-null preset both adds the text field and seeds it. The text starts fully selected, so
    // typing replaces it.
    if (preset) {
        edit = new QLineEdit(*preset, &dialog);
        edit->selectAll();
        layout->addWidget(edit);
    }
    // An alert gets Ok alone, yet Escape or closing the window still ends it as rejected, which
    // page_alert ignores.
    auto* buttons = new QDialogButtonBox(
        with_cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    if (with_cancel) buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // exec runs a nested event loop until the dialog closes. The dialog and its children live on
    // this stack frame, so the field is read before returning.
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The text is written only on accept, so a cancelled prompt leaves *result as the caller had
    // it.
    if (ok && edit && text) *text = edit->text();
    return ok;
}

}  // namespace

void page_alert(QWidget* parent, const QString& message) {
    run_dialog(parent, message, false, nullptr, nullptr);
}

bool page_confirm(QWidget* parent, const QString& message) {
    return run_dialog(parent, message, true, nullptr, nullptr);
}

bool page_prompt(QWidget* parent, const QString& message, const QString& preset, QString* result) {
    return run_dialog(parent, message, true, &preset, result);
}

}  // namespace tessly::qt

#include "platform/qt/pdf_export.h"

#include <QDir>
#include <QFileDialog>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include "core/file_name.h"
#include "platform/qt/web_window.h"

namespace tessly::qt {

namespace {

// A file name for a page title: the title made one plain file name (an
// empty one "页面"), then ".pdf" within the bound.
QString pdf_file_name(const QString& title) {
    const std::string stem = safe_file_name(title.trimmed().toStdString(), "页面");
    return QString::fromStdString(safe_file_name(stem + ".pdf", "页面.pdf"));
}

}  // namespace

void save_page_as_pdf(WebWindow& window, std::function<void(const QString& path, bool ok)> done) {
    QWebEnginePage* page = window.page();
    if (!page || window.property("tesslyPdfBusy").toBool()) return;
    window.setProperty("tesslyPdfBusy", true);

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    // The document's own title: the page's title() is its address when the
    // document has none.
    const QString title = page->history()->currentItem().title();
    auto* dialog = new QFileDialog(&window, QStringLiteral("存为 PDF"),
                                   QDir(folder).filePath(pdf_file_name(title)),
                                   QStringLiteral("PDF 文件 (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    QPointer<WebWindow> win(&window);
    QObject::connect(dialog, &QFileDialog::rejected, &window, [win] {
        if (win) win->setProperty("tesslyPdfBusy", false);
    });
    QObject::connect(dialog, &QFileDialog::fileSelected, &window, [win, done](const QString& path) {
        if (!win || !win->page()) return;
        QWebEnginePage* p = win->page();
        QObject::connect(p, &QWebEnginePage::pdfPrintingFinished, win,
                         [win, done](const QString& file, bool ok) {
                             if (win) win->setProperty("tesslyPdfBusy", false);
                             done(file, ok);
                         },
                         Qt::SingleShotConnection);
        p->printToPdf(path, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(14, 14, 14, 14), QPageLayout::Millimeter));
    });
    // Window-modal, so the event loop (and every other window) keeps running.
    dialog->open();
}

}  // namespace tessly::qt

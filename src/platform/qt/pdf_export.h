#pragma once
// "Print" in the client: a page's window.print() saves the page as a PDF
// file (the web engine prints with the page's print rules); the user picks
// where in a save dialog.

#include <QString>
#include <functional>

namespace tessly::qt {

class WebWindow;

// Asks for a file (Documents, named after the page's title), then prints the
// window's page into it. `done` gets the path and whether it was written;
// a cancelled dialog calls nothing. Requests while one is under way are
// ignored.
void save_page_as_pdf(WebWindow& window, std::function<void(const QString& path, bool ok)> done);

}  // namespace tessly::qt

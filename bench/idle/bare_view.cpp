// Qt WebEngine as the client sets it up (prepare_web_engine: the same engine
// switches, software rendering without a GPU) but with nothing else of the
// client: one view showing one address. bench/idle runs it beside the client
// and Chromium, so that what the client adds and what the engine costs show
// apart.
//
//   bench_bare_view URL WIDTH HEIGHT [SCRIPT [ROUND_TRIPS DELAY_MS]]
//
// SCRIPT runs in the page's main world at document creation (the bench stores
// the class binding with it). With ROUND_TRIPS, the page calls an echo method
// over the web channel that many times, one every 10 ms, DELAY_MS after its
// load, and prints "[bare] round trips <ms> ..." on standard output.
#include <QApplication>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>

#include "platform/qt/engine_setup.h"

namespace {

class Echo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString echo(const QString& text) { return text; }
};

class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        if (!message.startsWith(QLatin1String("[bare] "))) return;
        std::printf("%s\n", qPrintable(message));
        std::fflush(stdout);
    }
};

QString read_file(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const char* kRoundTrips = R"JS(
new QWebChannel(qt.webChannelTransport, function (channel) {
  var echo = channel.objects.echo, times = [];
  function one() {
    var t0 = performance.now();
    echo.echo('x', function () {
      times.push(performance.now() - t0);
      if (times.length < %1) setTimeout(one, 10);
      else console.log('[bare] round trips ' + times.join(' '));
    });
  }
  setTimeout(one, %2);
});
)JS";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s URL WIDTH HEIGHT [SCRIPT [ROUND_TRIPS DELAY_MS]]\n", argv[0]);
        return 2;
    }
    const bool software = tessly::qt::prepare_web_engine();
    QApplication app(argc, argv);
    tessly::qt::web_engine_application_built(software);

    QWebEngineProfile profile(QStringLiteral("bench-bare"));  // on disk: localStorage as the client keeps it
    Page page(&profile);
    QWebChannel channel;
    Echo echo;
    channel.registerObject(QStringLiteral("echo"), &echo);
    page.setWebChannel(&channel);

    QString script = argc > 4 ? read_file(argv[4]) : QString();
    if (!script.isEmpty()) {
        QWebEngineScript s;
        s.setSourceCode(script);
        s.setInjectionPoint(QWebEngineScript::DocumentCreation);
        s.setWorldId(QWebEngineScript::MainWorld);
        page.scripts().insert(s);
    }
    if (argc > 6) {
        QWebEngineScript s;
        s.setSourceCode(read_file(":/qtwebchannel/qwebchannel.js") +
                        QString::fromLatin1(kRoundTrips).arg(std::atoi(argv[5])).arg(std::atoi(argv[6])));
        s.setInjectionPoint(QWebEngineScript::DocumentReady);
        s.setWorldId(QWebEngineScript::MainWorld);
        page.scripts().insert(s);
    }

    QWebEngineView view;
    view.setPage(&page);
    view.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}

#include "bare_view.moc"

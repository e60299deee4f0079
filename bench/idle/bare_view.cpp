// Qt WebEngine as the client sets it up (the same engine switches, software
// rendering without a GPU, glibc's thresholds) but with nothing of the client:
// one view showing one address. bench/idle runs it beside the client and
// Chromium, so that what the client adds and what the engine costs show apart.
//
//   bench_bare_view URL WIDTH HEIGHT [SCRIPT [ROUND_TRIPS DELAY_MS]]
//
// SCRIPT runs in the page's main world at document creation (the bench stores
// the class binding with it). With ROUND_TRIPS, the page calls an echo method
// over the web channel that many times, one every 10 ms, DELAY_MS after its
// load, and prints "[bare] round trips <ms> ..." on standard output.
#include <QApplication>
#include <QFile>
#include <QQuickWindow>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The client's own test for a GPU device.
bool has_gpu_device() {
    DIR* d = ::opendir("/dev/dri");
    bool found = false;
    if (d) {
        while (dirent* e = ::readdir(d)) {
            const std::string path = std::string("/dev/dri/") + e->d_name;
            if (std::string(e->d_name).rfind("renderD", 0) == 0 && ::access(path.c_str(), R_OK | W_OK) == 0)
                found = true;
        }
        ::closedir(d);
    }
    return found || ::access("/dev/nvidia0", R_OK | W_OK) == 0;
}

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
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --process-per-site --disable-background-timer-throttling --disable-renderer-backgrounding"
             " --disable-backgrounding-occluded-windows";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    const bool software = !has_gpu_device() && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
    if (software) {
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);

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

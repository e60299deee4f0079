#include "platform/qt/engine_setup.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QString>
#include <QtGlobal>

#include "platform/qt/page_api.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessly::qt {

namespace {

#ifndef _WIN32
// A GPU this user can open: a DRM render node or NVIDIA's own device.
bool has_gpu_device() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD") &&
            ::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    return ::access("/dev/nvidia0", R_OK | W_OK) == 0;
}

// Without a GPU, OpenGL is Mesa's software rasterizer, which compiles its
// shaders on the UI thread, the thread the web engine's browser side runs on:
// every new kind of frame stalls page loads. Qt's software renderer draws the
// same windows (transparent ones too) without that. A backend the user chose
// wins.
bool use_software_rendering() {
    return !has_gpu_device() && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
           qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND") && qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION");
}

// Without GLX the web engine's OpenGL probes fail, as intended, with the
// same two warnings on every start.
QtMessageHandler next_handler = nullptr;
void drop_gl_probe_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")) ||
         message.startsWith(QLatin1String("No suitable graphics backend found"))))
        return;
    next_handler(type, context, message);
}

#ifdef __GLIBC__
// Compositing in software, the web engine's compositor thread allocates and
// frees buffers of a window's width on every frame (the board's ticking clock
// makes a frame a second). glibc's defaults hand that memory back to the
// kernel on every free and take it again on the next frame, faulting in and
// zero-filling megabytes each time: a fifth of an idle board's compositor
// time. Chromium's own allocator keeps such memory for reuse; so do these.
void keep_freed_frame_buffers() {
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
}
#endif

#endif

}  // namespace

bool prepare_web_engine() {
    // The four windows show pages of one local origin: one renderer process
    // serves them all (less memory, faster start; see bench/desktop).
    // The widget hides itself for a whole lesson and only its page's own
    // one-second timer shows it again; the engine would slow the timers of a
    // hidden or covered page to one a minute after five minutes, and lower
    // the priority of a renderer whose pages are all hidden.
    QByteArray engine_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--process-per-site", "--disable-background-timer-throttling",
                             "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"}) {
        if (engine_flags.contains(flag)) continue;
        if (!engine_flags.isEmpty()) engine_flags += ' ';
        engine_flags += flag;
    }
    // The engine's renderer leaves the garbage of a page that only ticks
    // uncollected (the board's grows by half a MiB a minute): the host
    // collects it (QtHost). Script flags the user gave win.
    if (!engine_flags.contains("--js-flags"))
        engine_flags += QByteArray(" --js-flags=--expose-gc-as=") + kCollectGarbage;
    // The pages are Chinese only: their date and time fields, calendars and
    // Intl formats follow the engine's language, not the system's (an
    // English desktop would show "mm/dd/yyyy" and a 12-hour clock). A
    // language the user gave wins.
    if (!engine_flags.contains("--lang=")) engine_flags += QByteArray(" --lang=") + kPageLocale;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_flags);
    // The engine reports its set-up (GL type, surface, every switch) in a
    // block of its own logging category at each start, on the terminal of
    // whoever started the client. Rules the user gives (QT_LOGGING_RULES,
    // QT_LOGGING_CONF) are read after these and still win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
#ifndef _WIN32
    if (!use_software_rendering()) return false;
#ifdef __GLIBC__
    keep_freed_frame_buffers();
#endif
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QT_XCB_GL_INTEGRATION", "none");  // nor load GLX at all
    next_handler = qInstallMessageHandler(drop_gl_probe_warnings);
    return true;
#else
    return false;
#endif
}

void web_engine_application_built(bool software) {
    // Read while the application was built; programs the client starts keep their GL.
    if (software) qunsetenv("QT_XCB_GL_INTEGRATION");
}

}  // namespace tessly::qt

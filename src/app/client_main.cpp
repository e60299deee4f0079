#include "app/client_main.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "platform/instance_lock.h"
#include "core/known_folders.h"
#include "core/output.h"
#include "platform/qt/engine_setup.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/scheme_handler.h"
#include "platform/qt/single_instance.h"
#include "shell/app.h"
#include "app/startup.h"
#include "app/watchdog.h"

#ifdef TESSLY_HAVE_XCB
#include <xcb/xcb.h>
#endif
#ifndef _WIN32
#include <csignal>
#include <filesystem>
#endif
#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tessly::qt {

namespace {

int fatal(const std::string& message, int code = 101) {
    std::fprintf(stderr, "qvl-desktop: %s\n", message.c_str());
    std::fflush(stderr);
    return code;
}

// Qt aborts the process when it cannot reach the display; find out first.
std::optional<std::string> missing_display() {
#ifdef _WIN32
    return std::nullopt;
#else
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return std::nullopt;
    if (platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty()) return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "无法连接到显示器：没有设置 DISPLAY";
#ifdef TESSLY_HAVE_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(c) != 0;
    xcb_disconnect(c);
    if (failed) return std::string("无法连接到显示器 ") + display;
#endif
    return std::nullopt;
#endif
}

// The web engine runs its pages in a helper program; without it Qt would end
// the process on the first page.
std::optional<std::string> missing_web_engine() {
#ifdef _WIN32
    const QString name = QStringLiteral("QtWebEngineProcess.exe");
#else
    const QString name = QStringLiteral("QtWebEngineProcess");
#endif
    QStringList candidates;
    const QString env = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!env.isEmpty())
        candidates << env;
    else
        candidates << QCoreApplication::applicationDirPath() + "/" + name
                   << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/" + name;
    for (const auto& c : candidates)
        if (QFileInfo(c).isExecutable()) return std::nullopt;
    return "网页引擎不可用：找不到 " + candidates.last().toStdString();
}

// How long a second launch waits for the running client to answer: the
// client answers from its event loop, after its own start-up, which takes
// seconds on a loaded machine.
constexpr std::chrono::milliseconds kHandOverPatience{20000};

#ifndef _WIN32
int term_pipe[2] = {-1, -1};
void on_term(int) {
    char c = 1;
    (void)!::write(term_pipe[1], &c, 1);
}
#endif

}  // namespace

int run_client(int& argc, char** argv, const std::vector<std::string>& args) {
    // First of all: whoever holds this lock is the one client of this user,
    // for as long as it runs; a second launch never gets further than the
    // hand-over below.
    InstanceLock instance_lock;
    const std::filesystem::path lock_file = instance_lock_path(kAppIdentifier);
    const InstanceLock::Outcome first_try = instance_lock.try_take(lock_file);

    // Before Qt or the web engine can print anything.
    claim_standard_output();
    if (auto why = missing_display()) return fatal(*why);

    const bool software = prepare_web_engine();
    register_local_scheme();
    QApplication qapp(argc, argv);
    web_engine_application_built(software);
    // Closing the last visible window never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto why = missing_web_engine()) return fatal(*why);

    // The application context, built on a thread with an 8 MiB stack.
    std::unique_ptr<AppContext> context;
    bool context_failed = false;
    {
        QThread* t = QThread::create([&] {
            try {
                context = std::make_unique<AppContext>(build_app_context(&embedded_page_set()));
            } catch (...) {
                context_failed = true;
            }
        });
        t->setStackSize(8u << 20);
        t->start();
        if (!t->wait() || (!context && !context_failed))
            return fatal("unable to create thread with 8MiB stack");
        delete t;
    }
    if (context_failed || !context) return fatal("the generated application context failed during creation");
    // Every window carries the program icon.
    if (const auto& icon = context->default_icon; !icon.rgba.empty()) {
        QImage image(icon.rgba.data(), int(icon.width), int(icon.height), int(icon.width * 4),
                     QImage::Format_RGBA8888);
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
    }

    // A second launch hands over to the running client and ends here, before
    // any window or log work.
    SingleInstance guard(QString::fromStdString(context->identifier));
    QStringList qargs;
    for (const auto& a : args) qargs << QString::fromStdString(a);
    if (first_try == InstanceLock::Outcome::held_elsewhere) {
        switch (guard.hand_over(qargs, QDir::currentPath(), kHandOverPatience,
                                [&] { return instance_lock.try_take(lock_file) == InstanceLock::Outcome::taken; })) {
            case SingleInstance::HandOver::taken:
                return 0;
            case SingleInstance::HandOver::no_answer:
                // Never a second client beside a live one, however long it is frozen.
                return fatal("已有客户端在运行，但它 " + std::to_string(kHandOverPatience.count() / 1000) +
                                 " 秒内没有响应；不再启动第二个客户端",
                             kExitAnotherClientRuns);
            case SingleInstance::HandOver::owner_gone:
                break;
        }
    }
    if (instance_lock.held()) {
        // Only the lock's holder listens: a socket already there is a dead client's.
        guard.listen(true);
    } else {
        // No lock to be had (no private folder): the socket alone, as far
        // as it goes, and never taken from whoever listens on it.
        std::fprintf(stderr, "qvl-desktop: 无法取得单实例锁：%s\n", instance_lock.error().c_str());
        std::fflush(stderr);
        if (guard.hand_over(qargs, QDir::currentPath(), std::chrono::milliseconds(1500), nullptr) ==
            SingleInstance::HandOver::taken)
            return 0;
        guard.listen(false);
    }

    // The web profile's own folder, beside the log; never an off-the-record profile.
    std::filesystem::path base = local_app_data_dir().value_or(temp_dir());
    if (base.empty()) return fatal("没有可用的本地数据文件夹");
    std::filesystem::path storage = base / context->identifier / "webview";
    const AssetTable& pages = context->assets ? *context->assets : embedded_page_set();
    auto host = std::make_unique<QtHost>(pages, storage, QString::fromStdString(context->product_name));
    App app(*host, *context, args);
    register_facilities(app);
    guard.set_handler([&](const QStringList& a, const QString& cwd) {
        std::vector<std::string> list;
        for (const auto& s : a) list.push_back(s.toStdString());
        host->deliver_second_instance(list, cwd.toStdString());
    });

#ifndef _WIN32
    // SIGTERM and SIGINT (Ctrl+C, or passed on by the watchdog) take the
    // normal exit path, so the window geometry is written.
    std::unique_ptr<QSocketNotifier> term_notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, term_pipe) == 0) {
        term_notifier = std::make_unique<QSocketNotifier>(term_pipe[0], QSocketNotifier::Read);
        QObject::connect(term_notifier.get(), &QSocketNotifier::activated, [&app] {
            char c;
            (void)!::read(term_pipe[0], &c, 1);
            app.request_exit();
        });
        struct sigaction sa {};
        sa.sa_handler = on_term;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
#endif

    std::optional<std::string> setup_error;
    QTimer::singleShot(0, &qapp, [&] {
        if (auto st = setup(app); !st) {
            setup_error = st.error();
            QCoreApplication::exit(101);
        }
    });
    int code = QApplication::exec();
    host->shutdown();
    if (setup_error) return fatal("运行应用失败：" + *setup_error);
    return code;
}

}  // namespace tessly::qt

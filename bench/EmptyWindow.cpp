// oc-bench-empty-window: the yardstick for the program's start-up. A Qt Widgets program that only
// shows an empty window, then prints the time it was shown (microseconds since the epoch) and ends,
// exactly as ordenes-compra does under OC_BENCH_EXIT_WHEN_SHOWN=1.
// With --text the window holds one line of text: what starting the font system alone costs.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include <chrono>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        new QLabel(QStringLiteral("Reporte de Ordenes de Compra"), &window);
    window.show();
    // The zero timer fires once the event loop has handled the show.
    QTimer::singleShot(0, &app, [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("shown=%lld\n", static_cast<long long>(
                                        std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

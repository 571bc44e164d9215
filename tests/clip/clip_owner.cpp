// A clipboard owner for the tests: offers the given formats, each with the contents of a
// file, on the X11 clipboard, says "ready" on standard output, and keeps serving them
// until another program takes the clipboard or it is stopped.
//
//   clip_owner FORMAT FILE [FORMAT FILE ...]
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: clip_owner FORMAT FILE [FORMAT FILE ...]\n");
        return 2;
    }
    auto* mime = new QMimeData;
    for (int i = 0; i < args.size(); i += 2) {
        QFile f(args[i + 1]);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "clip_owner: cannot read %s\n", qPrintable(args[i + 1]));
            return 2;
        }
        mime->setData(args[i], f.readAll());
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setMimeData(mime);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

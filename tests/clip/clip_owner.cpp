// A clipboard owner for the tests: offers the given formats, each with the contents of a
// file, on the X11 clipboard, says "ready" on standard output, and keeps serving them
// until another program takes the clipboard or it is stopped.
//
//   clip_owner FORMAT FILE [FORMAT FILE ...]
//   clip_owner --texts TEXT [TEXT ...]
//       takes the clipboard once for each text, 50 ms apart (quicker than a capture's
//       delay, and no start of another process between them), and keeps serving the last
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QClipboard* clipboard = QApplication::clipboard();
    const bool texts = !args.isEmpty() && args.first() == QLatin1String("--texts");
    if (texts) {
        args.removeFirst();
        for (int i = 0; i + 1 < args.size(); ++i) {
            clipboard->setText(args[i]);
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < 50)  // serving it meanwhile
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    if (args.isEmpty() || (!texts && args.size() % 2 != 0)) {
        std::fprintf(stderr,
                     "usage: clip_owner FORMAT FILE [FORMAT FILE ...] | --texts TEXT ...\n");
        return 2;
    }
    auto* mime = new QMimeData;
    if (texts)
        mime->setText(args.last());
    for (int i = 0; !texts && i < args.size(); i += 2) {
        QFile f(args[i + 1]);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "clip_owner: cannot read %s\n", qPrintable(args[i + 1]));
            return 2;
        }
        mime->setData(args[i], f.readAll());
    }
    clipboard->setMimeData(mime);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

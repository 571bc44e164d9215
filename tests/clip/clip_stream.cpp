// A stream of clipboard contents for the tests: every INTERVAL ms another program's copy,
// a text "PREFIX N", and every fifth a picture of noise instead. Runs until stopped.
//
//   clip_stream INTERVAL_MS PREFIX
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 2 || args[0].toInt() <= 0) {
        std::fprintf(stderr, "usage: clip_stream INTERVAL_MS PREFIX\n");
        return 2;
    }
    const QString prefix = args[1];
    int n = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++n;
        auto* mime = new QMimeData;
        if (n % 5 == 0) {
            // Noise does not compress: the picture takes a while to write.
            QImage image(160, 120, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = 0xff000000u | (QRandomGenerator::global()->generate() & 0xffffffu);
            }
            mime->setImageData(image);
        } else {
            mime->setText(QStringLiteral("%1 %2").arg(prefix).arg(n));
        }
        QApplication::clipboard()->setMimeData(mime);
    });
    timer.start(args[0].toInt());
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

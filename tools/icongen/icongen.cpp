// icongen: renders an SVG icon to a PNG image or a multi-size Windows ICO file.
//
// Usage: icongen <input.svg> <output.png|output.ico> <size> [<size> ...]
//
// A ".png" output receives one square image of the first size given. An ".ico" output receives
// one entry per size, each stored as embedded PNG data (supported by Windows Vista and later and
// by Qt's own ICO reader). The drawing is scaled to fit the square with its aspect ratio kept and
// is centred on a transparent background.
//
// Runs headless: the "offscreen" Qt platform is used unless QT_QPA_PLATFORM is already set.

#include <cstdio>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSaveFile>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <QVector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr int kMaxIcoSize = 256;  // An ICO entry stores its size in one byte; 0 means 256.
constexpr int kMaxPngSize = 4096;

void PrintError(const QString& message) {
    std::fprintf(stderr, "icongen: %s\n", qPrintable(message));
}

void PrintUsage() {
    std::fprintf(stderr,
                 "Usage: icongen <input.svg> <output> <size> [<size> ...]\n"
                 "  output ending in .png: writes one PNG of the first size\n"
                 "  output ending in .ico: writes an ICO holding every size (1-%d),\n"
                 "                         each entry stored as PNG data\n",
                 kMaxIcoSize);
}

// Renders the whole SVG document into a transparent square of |size| pixels, keeping the
// document's aspect ratio and centring it.
QImage RenderSquare(QSvgRenderer& renderer, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QSizeF source = renderer.viewBoxF().size();
    if (source.isEmpty()) {
        source = QSizeF(renderer.defaultSize());
    }
    QRectF target(0, 0, size, size);
    if (!source.isEmpty()) {
        const QSizeF fitted = source.scaled(size, size, Qt::KeepAspectRatio);
        target = QRectF((size - fitted.width()) / 2.0, (size - fitted.height()) / 2.0,
                        fitted.width(), fitted.height());
    }

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, target);
    painter.end();
    return image;
}

bool EncodePng(const QImage& image, QByteArray* out) {
    out->clear();
    QBuffer buffer(out);
    return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}

// Writes |data| to |path| atomically: the file is only replaced once everything was written.
bool WriteFile(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Builds an ICO container: ICONDIR (6 bytes), one ICONDIRENTRY (16 bytes) per image, then the
// PNG streams one after another. All fields are little-endian.
QByteArray BuildIco(const QVector<int>& sizes, const QVector<QByteArray>& pngs) {
    constexpr quint32 kDirSize = 6;
    constexpr quint32 kEntrySize = 16;

    QByteArray ico;
    QDataStream stream(&ico, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);

    stream << quint16(0)              // reserved
           << quint16(1)              // resource type: 1 = icon
           << quint16(sizes.size());  // number of images

    quint32 offset = kDirSize + kEntrySize * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const quint8 dim = sizes[i] >= kMaxIcoSize ? 0 : quint8(sizes[i]);
        stream << dim                      // width, 0 = 256
               << dim                      // height, 0 = 256
               << quint8(0)                // palette colours: none
               << quint8(0)                // reserved
               << quint16(1)               // colour planes
               << quint16(32)              // bits per pixel
               << quint32(pngs[i].size())  // bytes of image data
               << offset;                  // where the image data starts
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs) {
        stream.writeRawData(png.constData(), png.size());
    }
    return ico;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        PrintUsage();
        return kExitUsage;
    }
    const QString input = args[1];
    const QString output = args[2];

    const bool to_png = output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    const bool to_ico = output.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive);
    if (!to_png && !to_ico) {
        PrintError(QStringLiteral("output must end in .png or .ico: %1").arg(output));
        return kExitUsage;
    }

    const int max_size = to_ico ? kMaxIcoSize : kMaxPngSize;
    QVector<int> sizes;
    for (int i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 1 || size > max_size) {
            PrintError(
                QStringLiteral("invalid size '%1' (expected 1-%2)").arg(args[i]).arg(max_size));
            return kExitUsage;
        }
        if (sizes.contains(size)) {
            PrintError(QStringLiteral("size %1 given twice").arg(size));
            return kExitUsage;
        }
        sizes.append(size);
    }
    if (to_png) {
        sizes.resize(1);
    }

    if (!QFileInfo(input).isFile()) {
        PrintError(QStringLiteral("cannot read %1: no such file").arg(input));
        return kExitFailure;
    }
    QSvgRenderer renderer(input);
    if (!renderer.isValid()) {
        PrintError(QStringLiteral("%1 is not a valid SVG file").arg(input));
        return kExitFailure;
    }

    QVector<QByteArray> pngs;
    for (int size : sizes) {
        QByteArray png;
        if (!EncodePng(RenderSquare(renderer, size), &png)) {
            PrintError(QStringLiteral("cannot encode the %1 px image as PNG").arg(size));
            return kExitFailure;
        }
        pngs.append(png);
    }

    const QString dir = QFileInfo(output).absolutePath();
    if (!QDir().mkpath(dir)) {
        PrintError(QStringLiteral("cannot create folder %1").arg(dir));
        return kExitFailure;
    }
    const QByteArray data = to_ico ? BuildIco(sizes, pngs) : pngs.first();
    QString error;
    if (!WriteFile(output, data, &error)) {
        PrintError(QStringLiteral("cannot write %1: %2").arg(output, error));
        return kExitFailure;
    }
    return kExitOk;
}

// A paste target of another process for the desktop tests: a focused rich text field,
// titled by the first argument and placed at the x of the second. It prints "ready", then
// every paste it receives on one line, "paste text=<...> html=<0|1> urls=<...> image=<WxH>",
// and every text the field comes to hold, "text:<...>".
#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>

#include <cstdio>

class Target : public QTextEdit {
  protected:
    void insertFromMimeData(const QMimeData* source) override {
        QStringList urls;
        for (const QUrl& u : source->urls())
            urls << u.toString();
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QString text = source->text();
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("paste text=<%s> html=<%d> urls=<%s> image=<%dx%d>\n",
                    text.toUtf8().constData(), source->hasHtml() ? 1 : 0,
                    urls.join(QLatin1Char(' ')).toUtf8().constData(), image.width(),
                    image.height());
        std::fflush(stdout);
        QTextEdit::insertFromMimeData(source);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    Target target;
    target.setWindowTitle(args.size() > 1 ? args[1] : QStringLiteral("paste target"));
    target.resize(360, 200);
    target.move(args.size() > 2 ? args[2].toInt() : 50, 100);
    QObject::connect(&target, &QTextEdit::textChanged, [&target] {
        std::printf("text:%s\n", target.toPlainText().toUtf8().constData());
        std::fflush(stdout);
    });
    target.show();
    target.activateWindow();
    target.setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

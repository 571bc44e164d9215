// A window of another process for the desktop tests: a text field with the focus, titled
// by the first argument. It prints "ready", then every text the field holds.
#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QLineEdit edit;
    edit.setWindowTitle(args.size() > 1 ? args[1] : QStringLiteral("paste target"));
    edit.resize(320, 40);
    if (args.size() > 2)
        edit.move(args[2].toInt(), 100);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

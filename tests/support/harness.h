// Shared pieces of the end-to-end tests: an installed copy of the program in a folder of
// its own, a virtual X display, starting and stopping processes, and waiting for a state.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "support/files.h"

namespace harness {

// The user the tests run the program as where file modes must apply (root ignores them).
constexpr uid_t NOBODY = 65534;
// The command prefix that runs a program as NOBODY.
inline const QStringList AS_NOBODY{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                   QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups")};

inline bool can_run_as_nobody() {
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

// An installed copy of the program in its own folder (`folder`, under the root), with
// private per-user folders; everything is `owner`'s.
struct Install {
    QTemporaryDir root;
    QString dir, runtime, config, data_home, exe;
    bool owner_ok = true;

    explicit Install(uid_t owner = ::geteuid(), const QString& folder = QStringLiteral("app"),
                     const QString& data_home_name = QStringLiteral("data-home")) {
        ::chmod(root.path().toLocal8Bit().constData(), 0755);
        dir = root.filePath(folder);
        runtime = root.filePath(QStringLiteral("runtime"));
        config = root.filePath(QStringLiteral("config"));
        data_home = root.filePath(data_home_name);
        for (const QString& d : {dir, runtime, config, data_home})
            QDir().mkpath(d);
        exe = dir + QStringLiteral("/lyclip");
        QFile::copy(qEnvironmentVariable("LYCLIP_TEST_BIN"), exe);
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        // The icons the program loads; tests that never show a window do without them.
        const QString icons = qEnvironmentVariable("LYCLIP_ICON_DIR");
        if (!icons.isEmpty()) {
            QDir().mkpath(dir + QStringLiteral("/icon"));
            for (const QString& f : QDir(icons).entryList(QDir::Files))
                QFile::copy(icons + QLatin1Char('/') + f, dir + QStringLiteral("/icon/") + f);
        }
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        for (const QString& p : {dir, runtime, config, data_home, exe})
            if (::chown(p.toLocal8Bit().constData(), owner, owner) != 0)
                owner_ok = false;
    }

    QString socket() const { return runtime + QStringLiteral("/LYclipboard"); }
    QString file(const QString& rel) const { return dir + QLatin1Char('/') + rel; }
    // The folder the program keeps its data in when its own cannot hold it.
    QString per_user() const { return data_home + QStringLiteral("/lyclip"); }
    bool write_settings(const QByteArray& json) const {
        return write_file(file(QStringLiteral("data/setting.ini")), json);
    }

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        e.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
        e.insert(QStringLiteral("HOME"), root.path());
        return e;
    }
};

inline std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                       const QProcessEnvironment& env) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QDir::tempPath());  // never the program's folder
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    p->waitForStarted(5000);
    return p;
}

inline std::unique_ptr<QProcess> start(const Install& in, const QProcessEnvironment& env,
                                       const QStringList& prefix = {}) {
    if (prefix.isEmpty())
        return start(in.exe, QStringList(), env);
    return start(prefix.first(), prefix.mid(1) + QStringList{in.exe}, env);
}

// True once the instance of `in` takes commands, that is runs its event loop: it answered
// a `--hide` (the command waits for an instance that is still starting). Its socket file
// alone is no such sign: it is there before the window is built. Only for an instance
// known to hold the lock (its socket is there): with none, `--hide` also ends with 0.
inline bool serves(const Install& in, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::tempPath());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(in.exe, {QStringLiteral("--hide")});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A virtual X display of its own (Xvfb picks a free number).
class Display {
  public:
    Display() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        xvfb_.setStandardOutputFile(tmp_.filePath(QStringLiteral("display")));
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x800x24")});
        const QString file = tmp_.filePath(QStringLiteral("display"));
        if (QTest::qWaitFor([&] { return !read_all(file).trimmed().isEmpty(); }, 30000))
            name_ = QStringLiteral(":") + QString::fromLatin1(read_all(file).trimmed());
    }
    ~Display() {
        xvfb_.terminate();
        xvfb_.waitForFinished(3000);
    }
    bool ok() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; }

    // `env` pointed at this display, without the offscreen platform of the unit tests.
    QProcessEnvironment on(QProcessEnvironment env) const {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), name_);
        return env;
    }

    // Runs a command on this display and returns its standard output.
    QByteArray run(const QString& program, const QStringList& args,
                   const QByteArray& input = QByteArray()) const {
        QProcess p;
        p.setProcessEnvironment(on(QProcessEnvironment::systemEnvironment()));
        p.start(program, args);
        p.waitForStarted(5000);
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }

    bool has_visible_window(qint64 pid) const {
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(pid)})
                    .trimmed()
                    .isEmpty();
    }

  private:
    QTemporaryDir tmp_;
    QProcess xvfb_;
    QString name_;
};

}  // namespace harness

// Files and processes of the tests, on every system.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace harness {

inline QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Ends `p` as the system would at log-out (SIGTERM) and waits for its orderly exit, which
// a busy machine or a sanitizer build can stretch to seconds. True when it ended by itself
// with status 0; a process that does not end within `grace_ms` is killed (false).
inline bool stop(QProcess& p, int grace_ms = 60000) {
    if (p.state() == QProcess::NotRunning)
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    p.terminate();
    if (p.waitForFinished(grace_ms))
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    p.kill();
    p.waitForFinished(10000);
    return false;
}

}  // namespace harness

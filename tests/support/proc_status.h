// The resident memory of a process (this one by default), read from /proc; -1 when unknown.
// Shared by the tests and the benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A field of the process's status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline long status_kb(const char* field, qint64 pid = 0) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                    : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    return -1;
}

inline long rss_kb(qint64 pid = 0) {
    return status_kb("VmRSS:", pid);
}

// Sets this process's peak resident set (VmHWM) back to what it holds now; false where
// that cannot be done.
inline bool reset_peak_rss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

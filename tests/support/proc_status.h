// The resident memory of a process (this one by default), read from /proc; -1 when unknown.
// Shared by the tests and the benchmarks.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline long rss_kb(qint64 pid = 0) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                    : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

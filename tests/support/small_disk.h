// A small filesystem of its own for a test (a tmpfs of the given size, mounted where the
// test says and unmounted when it ends), to fill a disk for real. Needs the right to mount:
// ok() says whether it could be had.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

namespace harness {

class SmallDisk {
  public:
    SmallDisk(const QString& path, int megabytes) : path_(path) {
        QDir().mkpath(path);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1m").arg(megabytes), QStringLiteral("tmpfs"), path});
        mounted_ = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return mounted_; }
    // Gives the filesystem a new size (its files stay); false when that cannot be done.
    bool resize(int megabytes) {
        return mounted_ &&
               QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"),
                                  QStringLiteral("remount,size=%1m").arg(megabytes), path_}) == 0;
    }
    const QString& path() const { return path_; }

  private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace harness

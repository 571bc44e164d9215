// The Linux backend's per-user pieces: the secret key file and the single-instance name.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/secrets.h"

namespace {

// An owner other than root. Only the tests that call chown use it, as both user and group, and
// they skip unless run as root.
constexpr uid_t NOBODY = 65534;

// Uses lstat, so a link reports its own mode and not that of its target. A missing file gives 0,
// which then fails the comparison with 0600 or 0700.
mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

class TestX11Session : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> home_;
    QString key_path() const { return home_->filePath(QStringLiteral("lyclip/secret.key")); }

  private slots:
    // Qt Test calls this before each test function and each data row, so every case starts without
    // a key file. The new folder is made before the assignment deletes the old one.
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8());
    }

    void round_trip_data() {
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("tulipa");
        QTest::newRow("chinese") << QByteArray("密码 ok");
        // The length is given because the first byte is a NUL, which would otherwise end the
        // literal at zero bytes.
        QTest::newRow("binary") << QByteArray("\0\1\2\xff", 4);
    }

    void round_trip() {
        QFETCH(QByteArray, clear);
        const auto blob = platform::protect_secret(clear.toStdString());
        QVERIFY(blob);
        // Searching for an empty string succeeds at position 0 in any blob, so the empty row is
        // let through.
        QVERIFY(blob->find(clear.toStdString()) == std::string::npos || clear.isEmpty());
        const auto back = platform::unprotect_secret(*blob);
        QVERIFY(back);
        QCOMPARE(QByteArray::fromStdString(*back), clear);
        // A new nonce each time: the same secret never gives the same blob twice.
        QVERIFY(*platform::protect_secret(clear.toStdString()) != *blob);
    }

    void key_file_is_private_and_outside_the_program() {
        QVERIFY(platform::protect_secret("x"));
        QCOMPARE(mode_of(key_path()), mode_t(0600));
        QCOMPARE(mode_of(home_->filePath(QStringLiteral("lyclip"))), mode_t(0700));
        QCOMPARE(QFileInfo(key_path()).size(), qint64(32));
    }

    void tampered_or_foreign_blobs_read_as_nothing() {
        auto blob = *platform::protect_secret("secret");
        auto tampered = blob;
        // Flipping one bit of the last byte keeps the length right, so the blob has to be refused
        // for its content.
        tampered[tampered.size() - 1] ^= 0x01;
        QVERIFY(!platform::unprotect_secret(tampered));
        QVERIFY(!platform::unprotect_secret(blob.substr(0, 10)));
        QTemporaryDir other;
        // The new folder holds no key yet. This step works because the backend looks at the
        // variable on each call and does not keep the first key in memory.
        qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
        QVERIFY(!platform::unprotect_secret(blob));  // another user's key
        // Back in the first folder the same blob must open again, which shows that the refusals
        // above left its key alone.
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8());
        QCOMPARE(QString::fromStdString(*platform::unprotect_secret(blob)),
                 QStringLiteral("secret"));
    }

    void open_key_file_is_closed_again() {
        const auto blob = *platform::protect_secret("s");
        // Opens the existing key to other users. The unprotect call that follows must both read it
        // and set it back to 0600, so the repair is not tied to creating a key.
        QVERIFY(::chmod(key_path().toLocal8Bit().constData(), 0644) == 0);
        QVERIFY(platform::unprotect_secret(blob));
        QCOMPARE(mode_of(key_path()), mode_t(0600));
    }

    // A link in place of the key is never followed: it is moved aside and a key of our own
    // is made, and the file it pointed at stays as it was.
    void linked_key_file_is_not_followed() {
        // No backend call has made the folder yet, and the link needs a parent to stand in.
        QDir().mkpath(home_->filePath(QStringLiteral("lyclip")));
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("planted.key"));
        // 32 bytes is the size of a proper key, so the file is turned down for being a link and
        // not for its length.
        const QByteArray planted(32, 'k');
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(planted);
        }
        QVERIFY(QFile::link(target, key_path()));
        const auto blob = platform::protect_secret("mine");
        QVERIFY(blob);
        QVERIFY(!QFileInfo(key_path()).isSymLink());
        // The moved link is listed under QDir::Files while its target exists; QDir::System would
        // list it even if it were dangling.
        QCOMPARE(QDir(home_->filePath(QStringLiteral("lyclip")))
                     .entryList({QStringLiteral("secret.key.bad-*")}, QDir::System | QDir::Files)
                     .size(),
                 1);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), planted);
        QCOMPARE(QString::fromStdString(*platform::unprotect_secret(*blob)),
                 QStringLiteral("mine"));
    }

    void wrong_sized_key_is_replaced() {
        QDir().mkpath(home_->filePath(QStringLiteral("lyclip")));
        {
            QFile f(key_path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("short");
        }
        // No key made this blob, so it must fail however the short key file is handled. The size
        // is checked after protect_secret, which leaves open which of the two calls does the
        // replacing.
        QVERIFY(!platform::unprotect_secret(std::string(60, 'x')));
        const auto blob = platform::protect_secret("again");
        QVERIFY(blob);
        QCOMPARE(QFileInfo(key_path()).size(), qint64(32));
        QVERIFY(platform::unprotect_secret(*blob));
    }

    void foreign_key_file_is_replaced() {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QVERIFY(platform::protect_secret("x"));
        QVERIFY(::chown(key_path().toLocal8Bit().constData(), NOBODY, NOBODY) == 0);
        // Root can still read the file after the chown, so a new key can come only from a check of
        // the owner, not from a failed open.
        const auto blob = platform::protect_secret("y");
        QVERIFY(blob);
        struct stat st {};
        QVERIFY(::stat(key_path().toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_uid, ::geteuid());
    }

    // Many first uses at once still agree on one key.
    void concurrent_first_use_makes_one_key() {
        // Sized before the threads start, so the vector never reallocates and each thread writes
        // its own element without a lock.
        std::vector<std::string> blobs(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < blobs.size(); ++i)
            threads.emplace_back([&blobs, i] { blobs[i] = *platform::protect_secret("same"); });
        for (auto& t : threads)
            t.join();
        // Reads back with the one key left on disk. Had two threads sealed with different keys, at
        // least one blob would fail here.
        for (const auto& b : blobs) {
            const auto clear = platform::unprotect_secret(b);
            QVERIFY(clear);
            QCOMPARE(QString::fromStdString(*clear), QStringLiteral("same"));
        }
    }

    void ipc_name_is_per_user_data() {
        QTest::addColumn<QString>("runtime");  // "own", "none" or "foreign"
        QTest::newRow("own runtime folder") << "own";
        QTest::newRow("no runtime folder") << "none";
        QTest::newRow("another user's runtime folder") << "foreign";
    }

    void ipc_name_is_per_user() {
        QFETCH(QString, runtime);
        QTemporaryDir dir;
        // An unset and an empty variable both read as empty here, and both are put back as unset.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (runtime == QLatin1String("own")) {
            qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        } else if (runtime == QLatin1String("none")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            // The skip returns from the function, so it comes before the variable is changed.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QVERIFY(::chown(dir.path().toLocal8Bit().constData(), NOBODY, NOBODY) == 0);
            qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        }
        const QString name = QString::fromStdString(platform::user_scoped_ipc_name("LYclipboard"));
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the changed value to later tests.
        if (saved.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
        // For user id 1000 the expected name is /tmp/lyclip-1000/LYclipboard. A runtime folder
        // owned by someone else must lead here just as a missing one does.
        const QString fallback = QStringLiteral("/tmp/lyclip-%1").arg(::geteuid());
        const QString folder = runtime == QLatin1String("own") ? dir.path() : fallback;
        QCOMPARE(name, folder + QStringLiteral("/LYclipboard"));
        struct stat st {};
        QVERIFY(::stat(folder.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_uid, ::geteuid());
        // The mode is checked for the fallback folder alone; in the "own" case QTemporaryDir made
        // the folder.
        if (runtime != QLatin1String("own"))
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    void peer_of_own_server_is_current_user() {
        QTemporaryDir dir;
        QLocalServer server;
        QVERIFY(server.listen(dir.filePath(QStringLiteral("s"))));
        QLocalSocket socket;
        socket.connectToServer(dir.filePath(QStringLiteral("s")));
        // The connection completes while it waits in the server's queue, so no event loop or
        // accept is needed. Both ends belong to this process, hence to the same user.
        QVERIFY(socket.waitForConnected(2000));
        QVERIFY(platform::ipc_peer_is_current_user(socket.socketDescriptor()));
        // A descriptor that cannot be queried must count as a stranger, not as the current user.
        QVERIFY(!platform::ipc_peer_is_current_user(-1));
    }
};

// Runs under QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestX11Session)
#include "tst_x11_session.moc"

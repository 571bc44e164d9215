// The program killed (SIGKILL) at random moments, round after round, while another process
// copies texts and pictures (every fifth) and while the program rewrites its settings file
// at start. After each round: the database passes its integrity check, every record seen
// committed is still there with its data, every picture record names a whole PNG, no PNG
// under img/ is cut short, and the settings file is whole (the old text or the program's
// completion of it). After all rounds the program starts again cleanly.
//
// LYCLIP_CRASH_ROUNDS sets the number of rounds (100 by default).
#include <QtTest>

#include <QDirIterator>
#include <QImageReader>
#include <QRandomGenerator>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <map>

#include "support/harness.h"
#include "support/stored.h"

using namespace harness;

namespace {

struct Seen {
    QString type;
    QString data;
};

// The settings the test writes before each start: incomplete, so the program completes
// and rewrites the file while it starts. Two texts, so that old and new always differ.
QByteArray settings_text(int round) {
    return QByteArray("{\"maxdata\": \"1000000\", \"autoshow\": ") +
           (round % 2 ? "true" : "false") + ", \"edge_auto_hide\": false}";
}

}  // namespace

class TestCrashConsistency : public QObject {
    Q_OBJECT

    std::unique_ptr<Display> display_;
    std::unique_ptr<Install> in_;
    std::unique_ptr<QProcess> stream_;
    std::map<long long, Seen> committed_;  // every record seen committed, by id
    QSet<QString> checked_images_;

    QString db_path() const { return in_->file(QStringLiteral("data/clipboard.db")); }

    // The records as committed now (a read-only look beside the running program).
    bool read_records(std::map<long long, Seen>& out, QString* error = nullptr) const {
        const auto records = harness::stored_records(db_path(), error);
        if (!records)
            return false;
        for (const harness::StoredRecord& r : *records)
            out[r.id] = {r.type, r.data};
        return true;
    }

    static bool whole_png(const QString& path) {
        QImageReader reader(path, "png");
        QImage image;
        return reader.read(&image) && !image.isNull();
    }

  private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or xdotool missing");
        display_ = std::make_unique<Display>();
        QVERIFY(display_->ok());
        in_ = std::make_unique<Install>();
        stream_ =
            start(QStringLiteral(CLIP_STREAM), {QStringLiteral("150"), QStringLiteral("stream")},
                  display_->on(QProcessEnvironment::systemEnvironment()));
        QVERIFY(stream_->waitForReadyRead(10000));
    }

    void cleanupTestCase() {
        if (stream_) {
            stream_->kill();
            stream_->waitForFinished(3000);
        }
    }

    void killed_at_random_moments() {
        const int rounds = qEnvironmentVariableIsSet("LYCLIP_CRASH_ROUNDS")
                               ? qEnvironmentVariableIntValue("LYCLIP_CRASH_ROUNDS")
                               : 100;
        int lost = 0, images = 0, settings_rewritten = 0;
        for (int round = 1; round <= rounds; ++round) {
            const QByteArray old_settings = settings_text(round);
            QVERIFY(in_->write_settings(old_settings));
            auto app = start(*in_, display_->on(in_->env()));
            // Every fourth round lives until it has committed records of its own, however
            // slowly the machine starts it, so that kills also land among captures; the
            // others may die anywhere from the start-up (settings being written) on.
            if (round % 4 == 0) {
                const size_t before = committed_.size();
                QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 read_records(committed_);
                                 return committed_.size() >= before + 5;
                             },
                             60000),
                         qPrintable(QStringLiteral("round %1: nothing captured").arg(round)));
            }
            const int life = QRandomGenerator::global()->bounded(20, 1500);
            QElapsedTimer alive;
            alive.start();
            while (alive.elapsed() < life) {
                read_records(committed_);  // what is committed now must survive the kill
                QTest::qWait(std::min<qint64>(40, std::max<qint64>(1, life - alive.elapsed())));
            }
            ::kill(static_cast<pid_t>(app->processId()), SIGKILL);
            QVERIFY(app->waitForFinished(5000));

            // Killed before it made its database (a slow start): nothing can have been
            // committed yet, and there is nothing to check but the settings file.
            const bool made = QFile::exists(db_path());
            QVERIFY2(made || committed_.empty(),
                     qPrintable(QStringLiteral("round %1: the database is gone").arg(round)));
            // The database: whole, and holding everything that was seen committed.
            if (made) {
                SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
                db.setBusyTimeout(5000);
                const std::string check = db.execAndGet("PRAGMA integrity_check").getString();
                QVERIFY2(check == "ok", qPrintable(QStringLiteral("round %1: %2")
                                                       .arg(round)
                                                       .arg(QString::fromStdString(check))));
            }
            // Readable, unless the kill came before the first start had laid out its tables.
            std::map<long long, Seen> now;
            QString error;
            const bool readable = made && read_records(now, &error);
            QVERIFY2(readable || committed_.empty(),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error)));
            for (const auto& [id, seen] : committed_) {
                const auto it = now.find(id);
                if (it == now.end() || it->second.data != seen.data) {
                    ++lost;
                    qWarning("round %d: record %lld (%s) lost", round, id, qPrintable(seen.data));
                }
            }
            committed_ = now;
            // Every picture record names a whole PNG.
            for (const auto& [id, rec] : now) {
                if (rec.type != QLatin1String("image"))
                    continue;
                const QString rel = rec.data.mid(1, rec.data.size() - 2);  // a JSON string
                const QString file = in_->file(rel);
                if (checked_images_.contains(file))
                    continue;
                QVERIFY2(whole_png(file),
                         qPrintable(QStringLiteral("round %1: record %2 names %3, not a whole PNG")
                                        .arg(round)
                                        .arg(id)
                                        .arg(rel)));
                checked_images_.insert(file);
                ++images;
            }
            // No PNG in img/ is cut short (a picture being written at the kill is only a
            // .part file, removed at the next start).
            QDirIterator it(in_->file(QStringLiteral("img")), {QStringLiteral("*.png")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (checked_images_.contains(file))
                    continue;
                QVERIFY2(
                    whole_png(file),
                    qPrintable(
                        QStringLiteral("round %1: %2 is not a whole PNG").arg(round).arg(file)));
                checked_images_.insert(file);
            }
            // The settings file: the old text, or the program's whole rewrite of it.
            const QByteArray settings = read_all(in_->file(QStringLiteral("data/setting.ini")));
            if (settings != old_settings) {
                QJsonParseError parse{};
                const QJsonDocument doc = QJsonDocument::fromJson(settings, &parse);
                QVERIFY2(
                    parse.error == QJsonParseError::NoError && doc.isObject() &&
                        doc.object().contains(QStringLiteral("hotkey")) &&
                        doc.object().value(QStringLiteral("maxdata")) == QStringLiteral("1000000"),
                    qPrintable(QStringLiteral("round %1: settings file %2")
                                   .arg(round)
                                   .arg(QString::fromUtf8(settings))));
                ++settings_rewritten;
            }
        }
        qInfo(
            "%d rounds, %zu records, %d pictures checked, settings rewritten before the kill in %d "
            "rounds, %d records lost",
            rounds, committed_.size(), images, settings_rewritten, lost);
        QCOMPARE(lost, 0);
        QVERIFY(images > 0);
        QVERIFY(committed_.size() > static_cast<size_t>(rounds));

        // A clean start afterwards: it runs, captures, and has removed what a kill left
        // (the side files there now; the stream goes on, so new ones may come and go).
        QStringList left;
        QDirIterator leftover(in_->file(QStringLiteral("img")), {QStringLiteral("*.part")},
                              QDir::Files, QDirIterator::Subdirectories);
        while (leftover.hasNext())
            left << leftover.next();
        auto app = start(*in_, display_->on(in_->env()));
        const size_t before = committed_.size();
        QVERIFY(QTest::qWaitFor(
            [&] {
                std::map<long long, Seen> now;
                return read_records(now) && now.size() > before + 2;
            },
            30000));
        for (const QString& part : left)
            QVERIFY2(!QFile::exists(part), qPrintable(part));
        QCOMPARE(app->state(), QProcess::Running);
        app->terminate();
        QVERIFY(app->waitForFinished(10000));
        QCOMPARE(app->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCrashConsistency)
#include "tst_crash_consistency.moc"

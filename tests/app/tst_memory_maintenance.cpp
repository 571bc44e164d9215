// Memory maintenance with a test clock and short delays: when a run is deep, when it does
// nothing, how requests merge, and what a deep run does to the program's caches.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include "app/memory_maintenance.h"

using app::MemoryMaintenance;

// The maintenance object sees the window state and the time only through hooks that read the
// fields below, so a test changes a field after make() and the next run sees the new value.
class TestMemoryMaintenance : public QObject {
    Q_OBJECT

  private:
    // In seconds. It moves only when a test sets it, so idle times are exact.
    double clock_ = 1000.0;
    int drops_ = 0, trims_ = 0;
    bool visible_ = true, minimized_ = false;
    QWidget window_;

    // Builds the object with the hooks in place and drop_caches connected before the setup call,
    // so no run can escape the counters. The caller owns it, and it ends before the window and the
    // fields it uses.
    std::unique_ptr<MemoryMaintenance> make() {
        MemoryMaintenance::Hooks hooks;
        hooks.visible = [this] { return visible_; };
        hooks.minimized = [this] { return minimized_; };
        // Counts first, so the result is true from the first call on.
        hooks.trim = [this] { return ++trims_ > 0; };
        hooks.now_s = [this] { return clock_; };
        MemoryMaintenance::Intervals iv;
        // 100 seconds is far beyond the waits of these tests, so a run that happens in a test
        // comes from a request and not from the periodic timer.
        iv.periodic_ms = 100000;
        iv.request_ms = 60;
        iv.dirty_ms = 120;
        auto m = std::make_unique<MemoryMaintenance>(&window_, hooks, iv);
        QObject::connect(m.get(), &MemoryMaintenance::drop_caches, [this] { ++drops_; });
        m->_setup_memory_maintenance();
        return m;
    }

  private slots:
    void init() {
        // All tests and table rows share one object, so the values of the previous one have to be
        // put back.
        clock_ = 1000.0;
        drops_ = trims_ = 0;
        visible_ = true;
        minimized_ = false;
    }

    void setup_starts_the_periodic_check() {
        auto m = make();
        QVERIFY(m->_ly_mem_timer()->isActive());
        QCOMPARE(m->_ly_mem_timer()->interval(), 100000);
        QCOMPARE(m->_ly_last_user_action_ts, 1000.0);
        QVERIFY(!m->_ly_mem_dirty && !m->_ly_mem_force);
    }

    // A run is deep when the window is hidden or minimized, when it is forced, or when there is
    // new content and the user has been idle for more than 8 seconds: 9.0 is deep, exactly 8.0 is
    // not.
    void runs_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<double>("idle_for");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("deep");
        QTest::newRow("shown, clean: nothing") << true << false << false << 100.0 << false << false;
        QTest::newRow("hidden") << false << false << false << 0.0 << false << true;
        QTest::newRow("minimized") << true << true << false << 0.0 << false << true;
        QTest::newRow("forced while shown") << true << false << false << 0.0 << true << true;
        QTest::newRow("dirty, user busy") << true << false << true << 3.0 << false << false;
        QTest::newRow("dirty, user away") << true << false << true << 9.0 << false << true;
        QTest::newRow("dirty, exactly 8 s") << true << false << true << 8.0 << false << false;
    }

    void runs() {
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        QFETCH(bool, dirty);
        QFETCH(double, idle_for);
        QFETCH(bool, force);
        QFETCH(bool, deep);
        auto m = make();
        visible_ = visible;
        minimized_ = minimized;
        m->_ly_mem_dirty = dirty;
        // Setup stamped the last user action with 1000, so adding 9 gives a clock of 1009 and an
        // idle time of 9 seconds.
        clock_ += idle_for;
        QCOMPARE(m->_memory_maintenance(force), deep);
        QCOMPARE(drops_, deep ? 1 : 0);
        QCOMPARE(trims_, deep ? 1 : 0);
        // The right side holds only for the clean, shown row. In the others the dirty mark must be
        // gone, even after "dirty, user busy", whose run is not deep.
        QVERIFY(!m->_ly_mem_dirty || (!force && !dirty && visible && !minimized));
    }

    void hiding_leads_to_a_deep_run() {
        auto m = make();
        QSignalSpy ran(m.get(), &MemoryMaintenance::ran);
        visible_ = false;
        // The request is not forced; the run is deep because the window is hidden when the delay
        // ends. The reason is stored at once, before the run.
        m->_schedule_memory_maintenance(30, false, QStringLiteral("toggle_hide"));
        QCOMPARE(m->_ly_mem_reason, QStringLiteral("toggle_hide"));
        QVERIFY(ran.wait(20000));
        QCOMPARE(ran.first().first().toBool(), true);
        QCOMPARE(trims_, 1);
    }

    // A forced request and then new content: one run, after the content's delay, still deep.
    void force_is_kept_until_the_run() {
        auto m = make();
        QSignalSpy ran(m.get(), &MemoryMaintenance::ran);
        m->_schedule_memory_maintenance(30, true, QStringLiteral("dock_hide"));
        m->note_user_action();  // the user is busy: only the force makes it deep
        m->_mark_memory_dirty(QStringLiteral("write_json"));
        // The later request replaced the earlier delay.
        QVERIFY(m->_ly_mem_debounce()->isActive());
        // This is dirty_ms from make(), in place of the 30 ms of the forced request.
        QCOMPARE(m->_ly_mem_debounce()->interval(), 120);
        QVERIFY(ran.wait(20000));
        QCOMPARE(ran.count(), 1);
        QCOMPARE(ran.first().first().toBool(), true);
        QVERIFY(!m->_ly_mem_force && !m->_ly_mem_dirty);
        // Longer than both delays, so a second run left over from the first request would show up
        // in the count.
        QTest::qWait(200);
        QCOMPARE(ran.count(), 1);
    }

    void burst_of_captures_merges() {
        auto m = make();
        QSignalSpy ran(m.get(), &MemoryMaintenance::ran);
        // Five captures in a row, all within the delay.
        for (int i = 0; i < 5; ++i)
            m->_mark_memory_dirty();
        QCOMPARE(m->_ly_mem_reason, QStringLiteral("dirty"));
        // ran is also emitted for a run that is not deep: the window is shown and the clock has
        // not moved since setup.
        QVERIFY(ran.wait(20000));
        // More than twice the 120 ms delay, enough for any further run of the burst to appear.
        QTest::qWait(250);
        QCOMPARE(ran.count(), 1);
    }

    void user_actions_on_the_window_count() {
        auto m = make();
        clock_ = 2000.0;
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent() delivers before it returns, so the stamp can be checked straight away.
        QCoreApplication::sendEvent(&window_, &move);
        QCOMPARE(m->_ly_last_user_action_ts, 2000.0);
        QWidget elsewhere;
        clock_ = 3000.0;
        // The same event on another widget leaves the stamp at 2000 although the clock says 3000.
        QCoreApplication::sendEvent(&elsewhere, &move);
        QCOMPARE(m->_ly_last_user_action_ts, 2000.0);
    }
};

QTEST_MAIN(TestMemoryMaintenance)
#include "tst_memory_maintenance.moc"

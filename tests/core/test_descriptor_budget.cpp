/*
 * Checks how the limit on open files is read, raised and turned into a number of sockets; the
 * first two tests change this process's real limit and descriptors and put them back.
 */
#include "core/io/DescriptorBudget.h"

#include <QtTest>
#include <sys/resource.h>
#include <unistd.h>

class TestDescriptorBudget final : public QObject {
    Q_OBJECT

private slots:
    void startRaisesTheSoftLimitToTheHardOne()
    {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // With a hard limit below 64 the soft one could not be set to 64, as it may not exceed the
        // hard one.
        if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 64)
            QSKIP("the hard limit leaves nothing to raise");
        rlimit lowered = saved;
        // The soft limit alone is lowered; an unprivileged process could not raise the hard one
        // again.
        lowered.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        QCOMPARE(openFileLimit(), qint64(64));
        raiseOpenFileLimit();
        QCOMPARE(openFileLimit(), qint64(saved.rlim_max));
        setrlimit(RLIMIT_NOFILE, &saved);
    }

    void openDescriptorsAreCounted()
    {
        const int before = openDescriptorCount();
        // A copy of standard input adds one descriptor without needing a file.
        const int extra = dup(0);
        QVERIFY(extra >= 0);
        QCOMPARE(openDescriptorCount(), before + 1);
        close(extra);
        QCOMPARE(openDescriptorCount(), before);
    }

    void socketBudget_data()
    {
        QTest::addColumn<qint64>("softLimit");
        QTest::addColumn<int>("inUse");
        QTest::addColumn<int>("budget");
        QTest::newRow("usual limit keeps the whole reserve")
            << qint64(1024) << 24 << 1024 - 24 - reservedDescriptors;
        // 100 - 20 leaves 80, and half of that is 40.
        QTest::newRow("low limit keeps half of what is left") << qint64(100) << 20 << 40;
        // 32 - 40 is negative, and the result is held at 1.
        QTest::newRow("nothing left still allows one socket") << qint64(32) << 40 << 1;
        QTest::newRow("no limit") << qint64(-1) << 24 << std::numeric_limits<int>::max();
    }

    void socketBudget()
    {
        QFETCH(qint64, softLimit);
        QFETCH(int, inUse);
        QFETCH(int, budget);
        // The leading :: picks the free function, which the slot of the same name hides.
        QCOMPARE(::socketBudget(softLimit, inUse), budget);
    }
};

QTEST_GUILESS_MAIN(TestDescriptorBudget)
#include "test_descriptor_budget.moc"

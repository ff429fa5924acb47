// The event loop's spin before it sleeps: when it is worth it, and that it ends on a ready socket.
#include "core/transfer/SocketSpin.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

class TestSocketSpin : public QObject {
    Q_OBJECT

private slots:
    // Short sleeps with one transfer, as beside a local server, keep the spin; a run of long ones, as
    // at any real latency, ends it until the sleeps are short again. Several transfers never spin.
    void spinsWhileSleepsAreShort()
    {
        constexpr qint64 us = 1000;
        SocketSpin spin;
        QVERIFY(spin.worthSpinning(1));
        QVERIFY(!spin.worthSpinning(0));
        QVERIFY(!spin.worthSpinning(2));
        for (int k = 0; k < 50; ++k)
            spin.slept(60 * us);
        QVERIFY(spin.worthSpinning(1));
        spin.slept(20000 * us); // one answer at 20 ms
        QVERIFY(!spin.worthSpinning(1));
        for (int k = 0; k < 10; ++k)
            spin.slept(60 * us);
        QVERIFY(!spin.worthSpinning(1)); // one long sleep outweighs a few short ones
        for (int k = 0; k < 100; ++k)
            spin.slept(60 * us);
        QVERIFY(spin.worthSpinning(1));
        for (int k = 0; k < 100; ++k)
            spin.slept(500 * us); // a server half a millisecond away: sleeping costs nothing there
        QVERIFY(!spin.worthSpinning(1));
    }

    void spinEndsOnAReadySocket()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::vector<pollfd> fds{{pair[0], POLLIN, 0}};
        const qint64 start = monotonicNs();
        QVERIFY(!spinUntilReady(fds, SocketSpin::spinNs));
        QVERIFY(monotonicNs() - start >= SocketSpin::spinNs);

        QCOMPARE(::write(pair[1], "x", 1), ssize_t(1));
        QVERIFY(spinUntilReady(fds, qint64(10) * 1000000000)); // at once, not after ten seconds
        std::vector<pollfd> none;
        QVERIFY(!spinUntilReady(none, qint64(10) * 1000000000));
        ::close(pair[0]);
        ::close(pair[1]);
    }
};

QTEST_GUILESS_MAIN(TestSocketSpin)
#include "test_socket_spin.moc"

#include "core/fetch/SlotOutcomes.h"

#include <QtTest>

class TestSlotOutcomes : public QObject {
    Q_OBJECT

private slots:
    // One slot: a stored tile still on its way holds back what its slot's later transfers brought;
    // other slots are not held.
    void outcomesTakeEffectInTheOrderOfTheirSlot()
    {
        SlotOutcomes outcomes;
        QStringList effects;
        const auto note = [&](const QString& text) { return [&effects, text] { effects << text; }; };
        outcomes.expect(1, 10);
        outcomes.deliver(1, note(QStringLiteral("1: error")));
        outcomes.expect(1, 11);
        outcomes.deliver(2, note(QStringLiteral("2: error")));
        QCOMPARE(effects, QStringList{QStringLiteral("2: error")});
        QCOMPARE(outcomes.waiting(1), 3);
        QVERIFY(outcomes.settle(11, note(QStringLiteral("1: second tile"))));
        QCOMPARE(effects.size(), 1); // still behind the first tile
        QVERIFY(outcomes.settle(10, note(QStringLiteral("1: first tile"))));
        QCOMPARE(effects, (QStringList{QStringLiteral("2: error"), QStringLiteral("1: first tile"),
                                       QStringLiteral("1: error"), QStringLiteral("1: second tile")}));
        QCOMPARE(outcomes.waiting(1), 0);
        QCOMPARE(outcomes.waitingInAll(), 0);
        QVERIFY(!outcomes.settle(10, {})); // settled once only
    }

    // An effect that opens a box runs the event loop: what arrives meanwhile for its slot waits until
    // the effect is done, and then follows in its turn.
    void outcomeArrivingDuringAnEffectFollowsIt()
    {
        SlotOutcomes outcomes;
        QStringList effects;
        outcomes.expect(1, 1);
        outcomes.expect(1, 2);
        QVERIFY(outcomes.settle(1, [&] {
            QVERIFY(outcomes.settle(2, [&] { effects << QStringLiteral("second"); }));
            outcomes.deliver(1, [&] { effects << QStringLiteral("third"); });
            outcomes.deliver(3, [&] { effects << QStringLiteral("other slot"); });
            effects << QStringLiteral("first");
        }));
        QCOMPARE(effects, (QStringList{QStringLiteral("other slot"), QStringLiteral("first"),
                                       QStringLiteral("second"), QStringLiteral("third")}));
        QCOMPARE(outcomes.waitingInAll(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSlotOutcomes)
#include "test_slot_outcomes.moc"

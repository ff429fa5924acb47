// The program's message boxes as a user sees them: real QMessageBox windows through the one seam.
#include "app/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {

// The texts of a box's buttons, sorted, without accelerator marks.
QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (const QAbstractButton* button : box.buttons())
        texts << button->text().remove(u'&');
    // The order of a box's buttons depends on the platform's layout, so only sorted texts can be
    // compared.
    texts.sort();
    return texts;
}

} // namespace

class TestBoxes : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them all when it fails, so missing texts
    // show up here.
    void initTestCase() { QVERIFY(Desktop::installGermanQtTexts()); }

    void standardButtonsReadGerman_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("delete question") << int(QMessageBox::Yes | QMessageBox::No)
                                         << QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")};
        QTest::newRow("error with retry")
            << int(QMessageBox::Retry | QMessageBox::Cancel)
            << QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Wiederholen")};
        QTest::newRow("notice") << int(QMessageBox::Ok) << QStringList{QStringLiteral("OK")};
    }

    void standardButtonsReadGerman()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        QStringList shown;
        // The timer must be queued before the box opens: msgBoxAlways returns only once the box is
        // closed, so the look at it has to happen inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = buttonTexts(*box);
            // Closes the box, which lets msgBoxAlways return; the result code plays no part in the
            // check.
            box->done(QMessageBox::Cancel);
        });
        Desktop::msgBoxAlways(QStringLiteral("Frage"), QMessageBox::StandardButtons(buttons),
                              Desktop::Icon::Question, {});
        // Sorted as buttonTexts sorts, so rows may list their texts in any order.
        texts.sort();
        QCOMPARE(shown, texts);
    }
};

QTEST_MAIN(TestBoxes)
#include "test_boxes.moc"

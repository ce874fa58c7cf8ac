// The beep goes through the handler while one is set, and only then.
#include "Beep.h"

#include <QtTest>

class BeepTest : public QObject {
    Q_OBJECT

private slots:
    void handlerCountsBeepsUntilCleared();
};

void BeepTest::handlerCountsBeepsUntilCleared()
{
    int beeps = 0;
    SetBeepHandler([&beeps] { ++beeps; });
    MessageBeep();
    MessageBeep();
    QCOMPARE(beeps, 2);

    SetBeepHandler({});
    MessageBeep(); // the real beep again; the old handler is no longer called
    QCOMPARE(beeps, 2);
}

QTEST_MAIN(BeepTest)
#include "beep_test.moc"

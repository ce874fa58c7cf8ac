// Reading the input field's text as a number: accepted forms, the signed
// 32-bit range, and the error text for everything else.
#include "core/IntegerText.h"

#include <QtTest>

class IntegerTextTest : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
};

void IntegerTextTest::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("7") << "7" << 7;
    QTest::newRow("leading blank") << " 7" << 7;
    QTest::newRow("leading blanks") << "   16" << 16;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("minus") << "-7" << -7;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading zeros") << "000000000000017" << 17;
    QTest::newRow("dollar") << "$10" << 16;
    QTest::newRow("x") << "x1F" << 31;
    QTest::newRow("X") << "X1f" << 31;
    QTest::newRow("0x lower") << "0x1f" << 31;
    QTest::newRow("0X upper") << "0X1F" << 31;
    QTest::newRow("hex after blanks") << "  $A" << 10;
    QTest::newRow("INT32_MAX") << "2147483647" << 2147483647;
    QTest::newRow("INT32_MIN") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("hex INT32_MAX") << "$7FFFFFFF" << 2147483647;
}

void IntegerTextTest::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(TextToInt(text), expected);
}

void IntegerTextTest::rejected_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("INT32_MAX + 1") << "2147483648";
    QTest::newRow("INT32_MIN - 1") << "-2147483649";
    QTest::newRow("far too large") << "99999999999999999999999";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << " ";
    QTest::newRow("trailing blank") << "1 ";
    QTest::newRow("letters") << "abc";
    QTest::newRow("digits then letter") << "12a";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("signed hex") << "-$1";
    QTest::newRow("plus 0x") << "+0x1";
    QTest::newRow("two signs") << "+-1";
    QTest::newRow("blank after sign") << "- 1";
    QTest::newRow("hex digit in decimal") << "1F";
    QTest::newRow("hex above INT32_MAX") << "$FFFFFFFF";
    QTest::newRow("hex INT32_MAX + 1") << "0x80000000";
    QTest::newRow("tab is no blank") << "\t7";
    QTest::newRow("non-ASCII digit") << QStringLiteral("٣");
}

void IntegerTextTest::rejected()
{
    QFETCH(QString, text);
    try {
        TextToInt(text);
        QFAIL("no exception");
    } catch (const ConversionError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 u'\'' + text + QStringLiteral("' is not a valid integer value"));
    }
}

QTEST_GUILESS_MAIN(IntegerTextTest)
#include "integer_text_test.moc"

// The look-back behind each tile of the input grid: the last record of an
// input at or before the current one, within a bounded stretch of records.
#include "core/InputLookBack.h"

#include <QtTest>

#include <vector>

namespace {

// "1 2 3 1" -> the input numbers of records 0, 1, 2, 3; counts how often a record is read.
struct Stream {
    explicit Stream(const QString &inputs)
    {
        for (const QString &part : inputs.split(u' ', Qt::SkipEmptyParts))
            numbers.push_back(part.toInt());
    }
    InputOfRecord Reader()
    {
        return [this](std::int64_t i) {
            ++reads;
            if (i < 0 || i >= static_cast<std::int64_t>(numbers.size()))
                throw std::out_of_range("record outside the index");
            return numbers[static_cast<std::size_t>(i)];
        };
    }
    std::vector<std::int32_t> numbers;
    int reads = 0;
};

QList<qint64> ToList(const std::vector<std::int64_t> &found)
{
    return QList<qint64>(found.begin(), found.end());
}

} // namespace

class InputLookBackTest : public QObject {
    Q_OBJECT

private slots:
    void lastRecordsOfInputs_data();
    void lastRecordsOfInputs();
    void stopsOnceEveryInputIsFound();
    void lastRecordOfInput_data();
    void lastRecordOfInput();
    void withinLookBack_data();
    void withinLookBack();
};

void InputLookBackTest::lastRecordsOfInputs_data()
{
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QList<qint64>>("expected");

    QTest::newRow("interleaved, at the end")
        << "1 2 3 4 1 2 3 4" << qint64(7) << 4 << qint64(10000) << QList<qint64>{4, 5, 6, 7};
    QTest::newRow("interleaved, mid-way")
        << "1 2 3 4 1 2 3 4" << qint64(5) << 4 << qint64(10000) << QList<qint64>{4, 5, 2, 3};
    QTest::newRow("first record only")
        << "3 1 2" << qint64(0) << 4 << qint64(10000) << QList<qint64>{-1, -1, 0, -1};
    QTest::newRow("one input") << "1 1 1 1" << qint64(2) << 4 << qint64(10000)
                               << QList<qint64>{2, -1, -1, -1};
    QTest::newRow("inputs outside the grid are passed by")
        << "5 0 -1 16 2" << qint64(4) << 4 << qint64(10000) << QList<qint64>{-1, 4, -1, -1};
    QTest::newRow("input 16 of a 4 x 4 grid")
        << "16 1 16" << qint64(1) << 16 << qint64(10000)
        << QList<qint64>{1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
    QTest::newRow("limit: the record limit-1 back is found")
        << "2 1 1 1" << qint64(3) << 2 << qint64(4) << QList<qint64>{3, 0};
    QTest::newRow("limit: the record limit back is not")
        << "2 1 1 1 1" << qint64(4) << 2 << qint64(4) << QList<qint64>{4, -1};
    QTest::newRow("limit of one: the current record alone")
        << "1 2" << qint64(1) << 2 << qint64(1) << QList<qint64>{-1, 1};
}

void InputLookBackTest::lastRecordsOfInputs()
{
    QFETCH(QString, inputs);
    QFETCH(qint64, index);
    QFETCH(int, tiles);
    QFETCH(qint64, limit);
    QFETCH(QList<qint64>, expected);

    Stream stream(inputs);
    QCOMPARE(ToList(LastRecordsOfInputs(stream.Reader(), index, tiles, limit)), expected);
    // Each input alone gives the same answer.
    for (int input = 1; input <= tiles; ++input)
        QCOMPARE(LastRecordOfInput(stream.Reader(), index, input, limit), expected.at(input - 1));
}

void InputLookBackTest::stopsOnceEveryInputIsFound()
{
    // 16 inputs interleaved over 20,000 records: a jump reads 16 records, not 10,000.
    QString inputs;
    for (int i = 0; i < 20000; ++i)
        inputs += QString::number(i % 16 + 1) + u' ';
    Stream stream(inputs);
    const std::vector<std::int64_t> found = LastRecordsOfInputs(stream.Reader(), 19999, 16);
    QCOMPARE(stream.reads, 16);
    QCOMPARE(found.front(), qint64(19984));
    QCOMPARE(found.back(), qint64(19999));

    // An input that never occurs costs the whole stretch, and no more.
    stream.reads = 0;
    QCOMPARE(LastRecordOfInput(stream.Reader(), 19999, 17), qint64(-1));
    QCOMPARE(stream.reads, int(kLookBackRecords));
}

void InputLookBackTest::lastRecordOfInput_data()
{
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<int>("input");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("the current record itself") << "1 2 3" << qint64(2) << 3 << qint64(2);
    QTest::newRow("after a backward step") << "1 2 1 2" << qint64(2) << 2 << qint64(1);
    QTest::newRow("none before") << "1 2 1 2" << qint64(0) << 2 << qint64(-1);
    QTest::newRow("records after index are not looked at") << "1 1 2" << qint64(1) << 2 << qint64(-1);
}

void InputLookBackTest::lastRecordOfInput()
{
    QFETCH(QString, inputs);
    QFETCH(qint64, index);
    QFETCH(int, input);
    QFETCH(qint64, expected);

    Stream stream(inputs);
    QCOMPARE(LastRecordOfInput(stream.Reader(), index, input), expected);
}

void InputLookBackTest::withinLookBack_data()
{
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<bool>("within");

    QTest::newRow("the current record") << qint64(5) << qint64(5) << true;
    QTest::newRow("9,999 back") << qint64(1) << qint64(10000) << true;
    QTest::newRow("10,000 back") << qint64(0) << qint64(10000) << false;
    QTest::newRow("after the current record") << qint64(6) << qint64(5) << false;
    QTest::newRow("no record") << qint64(-1) << qint64(5) << false;
}

void InputLookBackTest::withinLookBack()
{
    QFETCH(qint64, shown);
    QFETCH(qint64, index);
    QFETCH(bool, within);
    QCOMPARE(WithinLookBack(shown, index), within);
}

QTEST_APPLESS_MAIN(InputLookBackTest)
#include "input_look_back_test.moc"

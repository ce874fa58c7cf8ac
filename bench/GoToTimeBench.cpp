#include "bench/GoToTimeBench.h"

#include "bench/BenchSupport.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace bench {
namespace {

// Answers the go-to-time dialog with a time and OK, from its own event loop.
class TimeAnswer : public QObject {
public:
    explicit TimeAnswer(QDateTime time) : time_(std::move(time)) { qApp->installEventFilter(this); }
    ~TimeAnswer() override { qApp->removeEventFilter(this); }
    int answered = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || watched->objectName() != QLatin1String("GoToTimeDialog"))
            return false;
        QPointer<QDialog> dialog(qobject_cast<QDialog *>(watched));
        QTimer::singleShot(0, this, [this, dialog] {
            if (!dialog)
                return;
            if (auto *edit = dialog->findChild<QDateTimeEdit *>(QStringLiteral("TimeEd")))
                edit->setDateTime(time_);
            ++answered;
            dialog->accept();
        });
        return false;
    }

private:
    QDateTime time_;
};

} // namespace

double GoToTimeMs(TViewer_Form &form, const QDateTime &time, long long expectedRecord, int runs)
{
    auto *item = form.findChild<QAction *>(QStringLiteral("GoToTimeItem"));
    auto *toStart = form.findChild<QAbstractButton *>(QStringLiteral("LRewBut"));
    if (!item || !toStart)
        return -1;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        toStart->click();
        testsupport::Settle();
        TimeAnswer answer(time);
        QElapsedTimer clock;
        clock.start();
        item->trigger(); // returns once the dialog is answered and the record shown
        testsupport::Settle();
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (answer.answered != 1 || form.State().CurrentIndex != expectedRecord)
            return -1;
    }
    return Median(times);
}

} // namespace bench

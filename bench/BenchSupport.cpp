#include "BenchSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace bench {
namespace {

// Answers modal dialogs as they appear: file dialogs with the next name,
// message boxes by closing them and keeping their text.
class DialogAnswers : public QObject {
public:
    explicit DialogAnswers(QStringList names) : names_(std::move(names)) { qApp->installEventFilter(this); }
    ~DialogAnswers() override { qApp->removeEventFilter(this); }

    QStringList errors;
    int unanswered() const { return static_cast<int>(names_.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || !widget->isModal())
            return false;
        // Show arrives inside exec(), before the dialog's own loop runs the answer.
        QPointer<QWidget> dialog(widget);
        QTimer::singleShot(0, this, [this, dialog] {
            if (!dialog || !dialog->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(dialog.data())) {
                errors.append(box->text());
                box->accept();
                return;
            }
            auto *files = qobject_cast<QFileDialog *>(dialog.data());
            auto *nameBox = files ? files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!nameBox || names_.isEmpty()) {
                errors.append(QStringLiteral("unexpected dialog ") + dialog->objectName());
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            if (auto *list = files->findChild<QAbstractItemView *>(QStringLiteral("listView")))
                list->clearSelection();
            nameBox->setText(names_.takeFirst());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        return false;
    }

private:
    QStringList names_;
};

} // namespace

void UseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void QuietOffscreenWarnings()
{
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QLatin1String("propagateSizeHints")) || text.startsWith(QLatin1String("QStandardPaths")))
            return;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

QString OpenThroughWindow(QObject &window, const QString &datPath, const QString &indPath)
{
    auto *command = window.findChild<QAction *>(QStringLiteral("DatFileSelect"));
    if (!command)
        return QStringLiteral("no DatFileSelect action");
    DialogAnswers answers({datPath, indPath});
    command->trigger();
    Settle();
    if (answers.unanswered() != 0)
        answers.errors.append(QStringLiteral("a file dialog never appeared"));
    return answers.errors.join(u'\n');
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

long PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace bench

// Qt's own texts in the user's language: the file dialogs' buttons, the
// overwrite question and the input field's context menu, through the real
// window. Run under LC_ALL=ru_RU.UTF-8 and en_US.UTF-8 (DATVIEW_TEST_LANGUAGE
// names the one expected); the window's own texts stay as they are in both.
#include "app/QtTranslations.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <memory>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

struct Texts {
    QString open, save, cancel, question, yes, no, undo;
};

// What the user must read, as Qt's Russian and English texts have it.
Texts Expected(const QString &language)
{
    if (language == QLatin1String("ru"))
        return {QStringLiteral("Открыть"),
                QStringLiteral("Сохранить"),
                QStringLiteral("Отмена"),
                QStringLiteral("x.jpg уже существует.\nЗаменить его?"),
                QStringLiteral("Да"),
                QStringLiteral("Нет"),
                QStringLiteral("Отменить действие")};
    return {QStringLiteral("Open"),   QStringLiteral("Save"),
            QStringLiteral("Cancel"), QStringLiteral("x.jpg already exists.\nDo you want to replace it?"),
            QStringLiteral("Yes"),    QStringLiteral("No"),
            QStringLiteral("Undo")};
}

QString Plain(QString text)
{
    return text.remove(u'&');
}

QString ButtonText(const QFileDialog &dialog, QDialogButtonBox::ButtonRole role)
{
    const auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!box)
        return QStringLiteral("no button box");
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == role)
            return Plain(button->text());
    return QStringLiteral("no such button");
}

} // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void openDialog();
    void saveDialogAndOverwriteQuestion();
    void fieldContextMenu();

private:
    QString language_;
    Texts expected_;
};

void QtTranslationsTest::initTestCase()
{
    language_ = qEnvironmentVariable("DATVIEW_TEST_LANGUAGE");
    if (language_.isEmpty())
        QSKIP("DATVIEW_TEST_LANGUAGE names the language expected (ru or en)");
    QCOMPARE(QLocale::system().name().left(2), language_);
    expected_ = Expected(language_);
}

void QtTranslationsTest::openDialog()
{
    TViewer_Form window;
    ModalAnswers answers;
    answers.reject();
    QVERIFY(testsupport::Trigger(window, QStringLiteral("DatFileSelect")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));

    auto *dialog = Find<QFileDialog>(window, QStringLiteral("OD1"));
    QCOMPARE(ButtonText(*dialog, QDialogButtonBox::AcceptRole), expected_.open);
    QCOMPARE(ButtonText(*dialog, QDialogButtonBox::RejectRole), expected_.cancel);
    // The window's own texts do not follow the language.
    QCOMPARE(Find<QMenu>(window, QStringLiteral("N1"))->title(), QStringLiteral("Файл"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("DAT files (*.dat)")});
}

void QtTranslationsTest::saveDialogAndOverwriteQuestion()
{
    testsupport::OpenedArchive opened;
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    const QString target = opened.archive.path(QStringLiteral("x.jpg"));
    QVERIFY(testsupport::WriteBytes(target, "old"));

    ModalAnswers answers;
    answers.acceptFile(target);
    testsupport::OverwriteQuestion question(QMessageBox::No);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));

    auto *dialog = Find<QFileDialog>(window, QStringLiteral("SPD1"));
    QCOMPARE(ButtonText(*dialog, QDialogButtonBox::AcceptRole), expected_.save);
    QCOMPARE(ButtonText(*dialog, QDialogButtonBox::RejectRole), expected_.cancel);
    QCOMPARE(question.text, expected_.question);
    QCOMPARE(Plain(question.yesText), expected_.yes);
    QCOMPARE(Plain(question.noText), expected_.no);
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("JPEG Image File (*.jpg)")});
}

void QtTranslationsTest::fieldContextMenu()
{
    TViewer_Form window;
    const std::unique_ptr<QMenu> menu(
        Find<QLineEdit>(window, QStringLiteral("InputEd"))->createStandardContextMenu());
    QVERIFY(!menu->actions().isEmpty());
    QCOMPARE(Plain(menu->actions().first()->text()).section(u'\t', 0, 0), expected_.undo);
}

// The language comes from the environment the test runs in, so the process is
// prepared as the program prepares itself, not with the other tests' fixed formats.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    testsupport::PrepareApplication();
    InstallQtTranslations(application);
    QtTranslationsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "qt_translations_test.moc"

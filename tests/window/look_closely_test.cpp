// Levels, the record line, full screen and help through the real window:
// levels change the shown pixels (picture, tiles, zoomed view) with a note in
// the corner and never the saved bytes; the record line names the record on
// screen with the filter off and on, and the tiles' captions follow; full
// screen comes and goes; the keys list holds every action's shortcut.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QTreeWidget>

#include <cmath>

using testsupport::Find;
using testsupport::ModalAnswers;
using testsupport::TempArchive;

namespace {

samplegen::ArchiveOptions Noise(int frames, int inputs = 1)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    options.inputs = inputs;
    options.content = samplegen::Content::GradientNoise;
    options.quality = 90;
    return options;
}

PictureWidget *Picture(const TViewer_Form &window)
{
    return Find<PictureWidget>(window, QStringLiteral("Image1"));
}

bool Choose(TViewer_Form &window, const QString &item)
{
    const bool done = testsupport::Trigger(window, item);
    testsupport::Settle();
    return done;
}

QImage OldStretch(const QImage &picture, QSize size)
{
    QImage reference(size, QImage::Format_RGB32);
    QPainter painter(&reference);
    painter.drawImage(reference.rect(), picture);
    return reference;
}

QByteArray FrameBytes(const TempArchive &archive, int record)
{
    const samplegen::ArchiveRecord &r = archive.records().at(static_cast<std::size_t>(record));
    QFile file(archive.datPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(r.datOffset))
        return {};
    return file.read(r.frameSize);
}

// Records i of the sample archives are one second apart from 05.03.2004 14:07:09.
QString TimeWithMs(int record)
{
    return QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9))
               .addSecs(record)
               .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
           QLocale().decimalPoint() + QStringLiteral("000");
}

void SetLevels(TViewer_Form &window, int brightness, int contrast, int gamma)
{
    Find<QSlider>(window, QStringLiteral("BrightnessSlider"))->setValue(brightness);
    Find<QSlider>(window, QStringLiteral("ContrastSlider"))->setValue(contrast);
    Find<QSlider>(window, QStringLiteral("GammaSlider"))->setValue(gamma);
    testsupport::Settle();
}

} // namespace

class LookCloselyTest : public QObject {
    Q_OBJECT

private slots:
    void levelsChangeTheShownPixels_data();
    void levelsChangeTheShownPixels();
    void levelsNeverTouchTheSavedBytes();
    void recordLine_data();
    void recordLine();
    void recordLineInTheTiles();
    void fullScreen();
    void keysListHoldsEveryShortcut();
    void about();
};

void LookCloselyTest::levelsChangeTheShownPixels_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("gamma");
    QTest::addColumn<int>("view"); // 0: the picture at the fit, 1: zoomed 4x, 2: a tile of the grid
    // What a channel value v becomes, computed here from the sliders' meaning.
    QTest::newRow("brightness full: white") << 100 << 0 << 100 << 0;
    QTest::newRow("no contrast: mid grey") << 0 << -100 << 100 << 0;
    QTest::newRow("gamma 2 brightens the shadows") << 0 << 0 << 200 << 0;
    QTest::newRow("zoomed, gamma 2") << 0 << 0 << 200 << 1;
    QTest::newRow("a tile, darker") << -40 << 0 << 100 << 2;
}

void LookCloselyTest::levelsChangeTheShownPixels()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(int, gamma);
    QFETCH(int, view);
    testsupport::OpenedArchive opened(Noise(4, 2), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    QWidget *shown = image;
    if (view == 1) {
        QVERIFY(Choose(window, QStringLiteral("Zoom1Item")));
        QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
        QVERIFY(Choose(window, QStringLiteral("ZoomInItem")));
    } else if (view == 2) {
        QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
        shown = Find<InputTile>(window, QStringLiteral("InputTile1"));
    }
    testsupport::Settle();
    const QImage plain = testsupport::Grab(*shown);

    QVERIFY(Choose(window, QStringLiteral("LevelsItem")));
    auto *dialog = Find<QDialog>(window, QStringLiteral("LevelsDialog"));
    QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
    SetLevels(window, brightness, contrast, gamma);
    const QImage adjusted = testsupport::Grab(*shown);
    const auto expected = [&](int v) {
        double x = std::pow(v / 255.0, 100.0 / gamma);
        x = (x - 0.5) * (contrast + 100) / 100.0 + 0.5 + brightness / 100.0;
        return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255));
    };
    // Away from the corners' overlays and the tile's caption and border, every
    // pixel is its unadjusted self through the levels.
    const QRect checked = adjusted.rect().adjusted(4, 24, -4, -24);
    int compared = 0;
    for (int y = checked.top(); y <= checked.bottom(); y += 3)
        for (int x = checked.left(); x <= checked.right(); x += 3) {
            const QRgb before = plain.pixel(x, y), after = adjusted.pixel(x, y);
            if (before == qRgb(0x80, 0x80, 0x80) || before == qRgb(0x20, 0x20, 0x20))
                continue; // the pixel grid and the letterbox, which levels leave alone
            const int r = expected(qRed(before)), g = expected(qGreen(before)), b = expected(qBlue(before));
            QVERIFY2(qRed(after) == r && qGreen(after) == g && qBlue(after) == b,
                     qPrintable(QStringLiteral("(%1, %2): %3 became %4, expected %5 %6 %7")
                                    .arg(x)
                                    .arg(y)
                                    .arg(testsupport::Describe(before), testsupport::Describe(after))
                                    .arg(r)
                                    .arg(g)
                                    .arg(b)));
            ++compared;
        }
    QVERIFY(compared > 100);
    if (view != 2) {
        // "коррекция" in the top right corner, on a dark box.
        const QImage corner = adjusted.copy(adjusted.width() - 70, 0, 70, 24);
        const QImage cornerExpected = plain.copy(plain.width() - 70, 0, 70, 24);
        QVERIFY(corner != cornerExpected);
        int dark = 0;
        for (int y = 0; y < corner.height(); ++y)
            for (int x = 0; x < corner.width(); ++x)
                dark += qGray(corner.pixel(x, y)) < 140;
        QVERIFY(dark > 100);
    }
    // "Сбросить": exactly the picture as it was, no note.
    QVERIFY(QMetaObject::invokeMethod(dialog->findChild<QObject *>(QStringLiteral("LevelsResetButton")),
                                      "click"));
    testsupport::Settle();
    QCOMPARE(testsupport::Grab(*shown), plain);
    if (view == 0)
        QCOMPARE(plain, OldStretch(window.ShownPicture(), image->size()));
}

void LookCloselyTest::levelsNeverTouchTheSavedBytes()
{
    testsupport::OpenedArchive opened(Noise(3), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    const QImage decoded = window.ShownPicture().copy();
    QVERIFY(Choose(window, QStringLiteral("LevelsItem")));
    SetLevels(window, 60, 40, 250);
    // The decoded picture stays as decoded; only what is painted changes.
    QCOMPARE(window.ShownPicture(), decoded);
    const QString target = opened.archive.path(QStringLiteral("saved.jpg"));
    ModalAnswers answers;
    answers.acceptFile(target);
    QVERIFY(testsupport::Trigger(window, QStringLiteral("JPEGSaveMenu")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    QVERIFY(answers.boxes().isEmpty());
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, FrameBytes(opened.archive, 1));
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
             QCryptographicHash::hash(FrameBytes(opened.archive, 1), QCryptographicHash::Sha256));
}

void LookCloselyTest::recordLine_data()
{
    QTest::addColumn<int>("filter"); // the input the filter passes, 0: off
    QTest::addColumn<int>("steps");  // presses of R1But after opening
    QTest::addColumn<int>("record"); // the record named, from 0
    QTest::addColumn<int>("input");
    // Six records, inputs 1 and 2 in turn.
    QTest::newRow("filter off, first record") << 0 << 0 << 0 << 1;
    QTest::newRow("filter off, record 4") << 0 << 3 << 3 << 2;
    QTest::newRow("filter on input 1: record 5 passed by, record 4 shown") << 1 << 5 << 4 << 1;
    QTest::newRow("filter on input 2 from the start: record 1 held") << 2 << 2 << 1 << 2;
}

void LookCloselyTest::recordLine()
{
    QFETCH(int, filter);
    QFETCH(int, steps);
    QFETCH(int, record);
    QFETCH(int, input);
    testsupport::OpenedArchive opened(Noise(6, 2), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    PictureWidget *image = Picture(window);
    QAction *item = Find<QAction>(window, QStringLiteral("RecordInfoItem"));
    QVERIFY(item && item->isCheckable() && !item->isChecked());
    if (filter > 0) {
        Find<QCheckBox>(window, QStringLiteral("FiltrCB"))->setChecked(true);
        Find<QLineEdit>(window, QStringLiteral("InputEd"))->setText(QString::number(filter));
    }
    QVERIFY(testsupport::Click(window, QStringLiteral("LRewBut")));
    for (int i = 0; i < steps; ++i)
        QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle();
    const QImage plain = testsupport::Grab(*image);
    QCOMPARE(image->RecordLine(), QString());
    QCOMPARE(plain, OldStretch(window.ShownPicture(), image->size()));

    QVERIFY(Choose(window, QStringLiteral("RecordInfoItem")));
    QCOMPARE(image->RecordLine(), QStringLiteral("Запись %1 из 6 · %2 · Вход %3 · Система 1")
                                      .arg(record + 1)
                                      .arg(TimeWithMs(record))
                                      .arg(input));
    // Painted in the top left corner only: white text on a dark box.
    const QImage shot = testsupport::Grab(*image);
    const QRect topLeft(0, 0, shot.width() / 2, 24);
    QVERIFY(shot.copy(topLeft) != plain.copy(topLeft));
    const QRect below(0, 30, shot.width(), shot.height() - 30);
    QCOMPARE(shot.copy(below), plain.copy(below));
    // It follows the steps, and unchecked the picture is as before.
    QVERIFY(testsupport::Click(window, QStringLiteral("L1But")));
    QVERIFY(image->RecordLine().startsWith(QStringLiteral("Запись ")));
    QVERIFY(Choose(window, QStringLiteral("RecordInfoItem")));
    QCOMPARE(image->RecordLine(), QString());
    QCOMPARE(testsupport::Grab(*image), OldStretch(window.ShownPicture(), image->size()));
}

void LookCloselyTest::recordLineInTheTiles()
{
    testsupport::OpenedArchive opened(Noise(6, 2), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    InputTile *first = Find<InputTile>(window, QStringLiteral("InputTile1"));
    InputTile *second = Find<InputTile>(window, QStringLiteral("InputTile2"));
    QCOMPARE(first->Caption(), QStringLiteral("Вход 1  ") + TimeWithMs(2).chopped(4));
    QCOMPARE(second->Caption(), QStringLiteral("Вход 2  ") + TimeWithMs(1).chopped(4));
    QVERIFY(Choose(window, QStringLiteral("RecordInfoItem")));
    QCOMPARE(first->Caption(), QStringLiteral("Вход 1  %1 · Запись 3").arg(TimeWithMs(2)));
    QCOMPARE(second->Caption(), QStringLiteral("Вход 2  %1 · Запись 2").arg(TimeWithMs(1)));
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    testsupport::Settle(); // a step's tile comes from the decoder pool
    QCOMPARE(second->Caption(), QStringLiteral("Вход 2  %1 · Запись 4").arg(TimeWithMs(3)));
    QCOMPARE(second->accessibleName(), second->Caption());
    QVERIFY(Choose(window, QStringLiteral("RecordInfoItem")));
    QCOMPARE(second->Caption(), QStringLiteral("Вход 2  ") + TimeWithMs(3).chopped(4));
    QCOMPARE(first->Caption(), QStringLiteral("Вход 1  ") + TimeWithMs(2).chopped(4));
}

void LookCloselyTest::fullScreen()
{
    testsupport::OpenedArchive opened(Noise(6, 4), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QApplication::setActiveWindow(&window);
    QAction *item = Find<QAction>(window, QStringLiteral("FullScreenItem"));
    QVERIFY(item && item->isCheckable() && !item->isChecked());
    QCOMPARE(item->shortcut(), QKeySequence(Qt::Key_F11));
    // With the strip, the grid and the marks list shown, and the controls still there.
    QVERIFY(Choose(window, QStringLiteral("TimelineItem")));
    QVERIFY(Choose(window, QStringLiteral("Grid4Item")));
    QVERIFY(Choose(window, QStringLiteral("MarksListItem")));
    QVERIFY(Choose(window, QStringLiteral("FullScreenItem")));
    QVERIFY(window.windowState() & Qt::WindowFullScreen);
    QVERIFY(Find<QWidget>(window, QStringLiteral("ControlPanel"))->isVisible());
    QVERIFY(testsupport::Click(window, QStringLiteral("R1But")));
    // Esc leaves.
    QTest::keyClick(&window, Qt::Key_Escape);
    testsupport::Settle();
    QVERIFY(!(window.windowState() & Qt::WindowFullScreen));
    QVERIFY(!item->isChecked());
    QVERIFY(!Find<QShortcut>(window, QStringLiteral("LeaveFullScreenShortcut"))->isEnabled());
    // Esc outside full screen does nothing of the kind.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!item->isChecked());
    // Left full screen by other means (the window manager), the item follows.
    QVERIFY(Choose(window, QStringLiteral("FullScreenItem")));
    QVERIFY(item->isChecked());
    window.showNormal();
    testsupport::Settle();
    QVERIFY(!item->isChecked());
    QVERIFY(!Find<QShortcut>(window, QStringLiteral("LeaveFullScreenShortcut"))->isEnabled());
}

void LookCloselyTest::keysListHoldsEveryShortcut()
{
    TViewer_Form window;
    window.show();
    auto *bar = Find<QWidget>(window, QStringLiteral("MainMenu1"));
    QVERIFY(bar);
    // "Справка" is the last menu of the bar.
    const QList<QAction *> menus = bar->actions();
    QVERIFY(!menus.isEmpty());
    QCOMPARE(menus.last()->objectName(), QStringLiteral("HelpMenuAction"));
    QCOMPARE(menus.last()->text(), QStringLiteral("Справка"));
    QCOMPARE(Find<QAction>(window, QStringLiteral("KeysItem"))->shortcut(), QKeySequence(Qt::Key_F1));

    QVERIFY(Choose(window, QStringLiteral("KeysItem")));
    auto *dialog = Find<QDialog>(window, QStringLiteral("KeysDialog"));
    QVERIFY(dialog && dialog->isVisible());
    auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("KeysList"));
    QVERIFY(list);
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + u'\t' + list->topLevelItem(i)->text(1);
    // Every shortcut of every action, beside that action's own name.
    int shortcuts = 0;
    for (const QAction *action : window.findChildren<QAction *>()) {
        if (qobject_cast<QDialog *>(action->parent()) || qobject_cast<QDialog *>(action->parent()->parent()))
            continue; // the file dialogs' own keys
        for (const QKeySequence &key : action->shortcuts()) {
            const QString keys = key.toString(QKeySequence::NativeText);
            QString name = action->text();
            name.remove(u'&');
            bool found = false;
            for (const QString &row : rows)
                found = found || (row.section(u'\t', 0, 0).split(QStringLiteral(", ")).contains(keys) &&
                                  row.section(u'\t', 1).endsWith(name));
            QVERIFY2(found, qPrintable(QStringLiteral("%1 (%2) is not listed").arg(keys, name)));
            ++shortcuts;
        }
    }
    QVERIFY(shortcuts >= 8); // Ctrl+G, Ctrl+T, four zoom keys and more, F11, F1
    QVERIFY2(rows.contains(QStringLiteral("Ctrl+0\tВид → Масштаб → По размеру окна")),
             qPrintable(rows.join(u'\n')));
    // And the keys and mouse actions no menu item names.
    for (const char *other : {"←\t", "→\t", "Пробел\t", "Shift+Пробел\t", "Esc\t", "Колесо мыши над кадром\t",
                              "Ctrl+колесо мыши над кадром\t", "Перетаскивание левой кнопкой\t"}) {
        bool found = false;
        for (const QString &row : rows)
            found = found || row.startsWith(QString::fromUtf8(other));
        QVERIFY2(found, other);
    }
}

void LookCloselyTest::about()
{
    TViewer_Form window;
    window.show();
    QVERIFY(Choose(window, QStringLiteral("AboutItem")));
    auto *dialog = Find<QDialog>(window, QStringLiteral("AboutDialog"));
    QVERIFY(dialog && dialog->isVisible());
    const QString text = dialog->findChild<QLabel *>(QStringLiteral("AboutText"))->text();
    for (const QString &part :
         {QStringLiteral("datview 1.0.0"), QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
          QStringLiteral("libjpeg-turbo "), QStringLiteral("FFmpeg "), QStringLiteral("OpenSSL "),
          QStringLiteral("Лицензи")})
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" missing from: ") + text));
}

DATVIEW_VIEWER_TEST_MAIN(LookCloselyTest)
#include "look_closely_test.moc"

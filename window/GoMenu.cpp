// The menu "Переход": going to a time, and the playback pace.
#include "core/PaceSchedule.h"
#include "core/TimeSearch.h"
#include "window/Unit1.h"
#include "window/dialogs/GoToTimeDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>

#include <algorithm>

namespace {

// How far the filter looks for a record of its input after the found one.
constexpr std::int64_t kFilterLookahead = 10'000;

struct PaceChoice {
    const char *name;
    const char *caption;
    int factor;
};

constexpr PaceChoice kPaceChoices[] = {
    {"SpeedMaxItem", "Максимальная", kMaximalPace},
    {"Speed1Item", "×1 (как при записи)", 1},
    {"Speed2Item", "×2", 2},
    {"Speed4Item", "×4", 4},
    {"Speed8Item", "×8", 8},
    {"Speed16Item", "×16", 16},
};

} // namespace

void TViewer_Form::CreateGoMenu()
{
    GoMenu = new QMenu(QStringLiteral("Переход"), MainMenu1);
    GoMenu->setObjectName(QStringLiteral("GoMenu"));
    GoMenu->menuAction()->setObjectName(QStringLiteral("GoMenuAction"));
    // Right after "Файл", whatever else the bar holds.
    const QList<QAction *> bar = MainMenu1->actions();
    const qsizetype fileAt = bar.indexOf(N1->menuAction());
    MainMenu1->insertMenu(fileAt + 1 < bar.size() ? bar.at(fileAt + 1) : nullptr, GoMenu);

    GoToTimeItem = GoMenu->addAction(QStringLiteral("Перейти ко времени…"));
    GoToTimeItem->setObjectName(QStringLiteral("GoToTimeItem"));
    GoToTimeItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    GoToTimeItem->setEnabled(PB1->isEnabled());
    connect(GoToTimeItem, &QAction::triggered, this, &TViewer_Form::GoToTimeItemClick);

    SpeedMenu = GoMenu->addMenu(QStringLiteral("Скорость воспроизведения"));
    SpeedMenu->setObjectName(QStringLiteral("SpeedMenu"));
    SpeedMenu->menuAction()->setObjectName(QStringLiteral("SpeedMenuAction"));
    auto *group = new QActionGroup(SpeedMenu);
    group->setObjectName(QStringLiteral("SpeedGroup"));
    group->setExclusive(true);
    for (const PaceChoice &choice : kPaceChoices) {
        QAction *item = SpeedMenu->addAction(QString::fromUtf8(choice.caption));
        item->setObjectName(QString::fromLatin1(choice.name));
        item->setCheckable(true);
        item->setChecked(choice.factor == kMaximalPace);
        group->addAction(item);
        const int factor = choice.factor;
        connect(item, &QAction::triggered, this, [this, factor] { SetPace(factor); });
    }

    GoToTimeDialog_ = new GoToTimeDialog(this);
}

void TViewer_Form::GoToTimeItemClick()
{
    Reported([this] {
        // As the bar: only with an archive open and not playing.
        if (!PB1->isEnabled())
            return;
        const std::int64_t count = archive::RecordCount(State_.IndStream);
        if (count <= 0)
            return;
        GoToTimeDialog_->Prepare(PrefillKey(), Formats_);
        if (GoToTimeDialog_->exec() != QDialog::Accepted)
            return;
        GoToTime(GoToTimeDialog_->ChosenKey());
    });
}

std::int64_t TViewer_Form::PrefillKey() const
{
    if (const auto current = FrameTimeKey(State_.CurrentRecord.FrameTime()))
        return *current;
    archive::IndexRecord first;
    archive::ReadIndexRecord(State_.IndStream, 0, first);
    if (const auto key = FrameTimeKey(first.FrameTime()))
        return *key;
    return TimeKeyOf(QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
}

void TViewer_Form::GoToTime(std::int64_t key)
{
    const std::int64_t count = archive::RecordCount(State_.IndStream);
    if (count <= 0)
        return;
    std::int64_t found = FirstRecordAtOrAfter(State_.IndStream, count, key);
    if (found >= count)
        found = count - 1;
    if (FiltrCB->isChecked()) {
        const std::int64_t end = std::min(count, found + kFilterLookahead);
        archive::IndexRecord record;
        for (std::int64_t i = found; i < end; ++i) {
            archive::ReadIndexRecord(State_.IndStream, i, record);
            if (record.InputNo() == State_.FilterInput) {
                found = i;
                break;
            }
        }
    }
    // Shown as a click on the bar shows a record: errors go to the box.
    GoToRecord(found, OnError::Report);
}

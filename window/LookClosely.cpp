// Looking closely: zoom and pan, proportions, levels, the record line, full
// screen and help. All of it sits beside the window's own behaviour: unused,
// nothing on screen differs.
#include "window/LookClosely.h"
#include "window/Unit1.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

struct AspectChoice {
    const char *name;
    const char *caption;
    Aspect aspect;
};

constexpr AspectChoice kAspectChoices[] = {
    {"AspectStretchItem", "Растянуть на окно", Aspect::Stretch},
    {"AspectFrameItem", "Как в кадре", Aspect::Frame},
    {"Aspect43Item", "4:3", Aspect::FourThree},
    {"Aspect169Item", "16:9", Aspect::SixteenNine},
};

} // namespace

void TViewer_Form::CreateLookMenus()
{
    Look_ = std::make_unique<LookClosely>();
    LookClosely &look = *Look_;

    look.ZoomMenu = ViewMenu->addMenu(QStringLiteral("Масштаб"));
    look.ZoomMenu->setObjectName(QStringLiteral("ZoomMenu"));
    look.ZoomMenu->menuAction()->setObjectName(QStringLiteral("ZoomMenuAction"));
    const auto addZoom = [&](const char *name, const char *caption, const QList<QKeySequence> &keys,
                             void (TViewer_Form::*zoom)()) {
        QAction *item = look.ZoomMenu->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setShortcuts(keys);
        connect(item, &QAction::triggered, this, zoom);
        return item;
    };
    look.ZoomFitItem = addZoom("ZoomFitItem", "По размеру окна", {QKeySequence(Qt::CTRL | Qt::Key_0)},
                               &TViewer_Form::ZoomFitClick);
    look.ZoomFitItem->setCheckable(true);
    look.ZoomFitItem->setChecked(true);
    addZoom("Zoom1Item", "1:1", {QKeySequence(Qt::CTRL | Qt::Key_1)}, &TViewer_Form::Zoom1Click);
    // Ctrl+= as well: on most keyboards "+" needs Shift.
    addZoom("ZoomInItem", "Крупнее",
            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
            &TViewer_Form::ZoomInClick);
    addZoom("ZoomOutItem", "Мельче", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TViewer_Form::ZoomOutClick);
    connect(Image1, &PictureWidget::ViewChanged, this,
            [this] { Look_->ZoomFitItem->setChecked(Image1->View().Fitted()); });

    look.AspectMenu = ViewMenu->addMenu(QStringLiteral("Пропорции"));
    look.AspectMenu->setObjectName(QStringLiteral("AspectMenu"));
    look.AspectMenu->menuAction()->setObjectName(QStringLiteral("AspectMenuAction"));
    auto *aspects = new QActionGroup(look.AspectMenu);
    aspects->setObjectName(QStringLiteral("AspectGroup"));
    aspects->setExclusive(true);
    for (const AspectChoice &choice : kAspectChoices) {
        QAction *item = look.AspectMenu->addAction(QString::fromUtf8(choice.caption));
        item->setObjectName(QString::fromLatin1(choice.name));
        item->setCheckable(true);
        item->setChecked(choice.aspect == Aspect::Stretch);
        aspects->addAction(item);
        const Aspect aspect = choice.aspect;
        connect(item, &QAction::triggered, this, [this, aspect] { ChooseAspect(aspect); });
    }
}

InputTile *TViewer_Form::CurrentTile() const
{
    if (!GridShown() || archive::RecordCount(State_.IndStream) == 0)
        return nullptr;
    return InputGrid_->Tile(State_.CurrentRecord.InputNo());
}

void TViewer_Form::ZoomFitClick()
{
    Image1->ZoomFit();
    if (GridShown())
        for (int input = 1; input <= InputGrid_->TileCount(); ++input)
            InputGrid_->Tile(input)->ZoomFit();
    Look_->ZoomFitItem->setChecked(true);
}

void TViewer_Form::Zoom1Click()
{
    if (InputTile *tile = CurrentTile())
        tile->Zoom1();
    else if (!GridShown())
        Image1->Zoom1();
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

void TViewer_Form::ZoomInClick()
{
    if (InputTile *tile = CurrentTile())
        tile->ZoomIn();
    else if (!GridShown())
        Image1->ZoomIn();
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

void TViewer_Form::ZoomOutClick()
{
    if (InputTile *tile = CurrentTile())
        tile->ZoomOut();
    else if (!GridShown())
        Image1->ZoomOut();
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

void TViewer_Form::ChooseAspect(Aspect aspect)
{
    Look_->ChosenAspect = aspect;
    Image1->SetAspect(aspect);
    ApplyGridLook();
}

void TViewer_Form::ApplyGridLook()
{
    if (InputGrid_ != nullptr)
        InputGrid_->SetLook(Look_->ChosenAspect, std::nullopt);
}

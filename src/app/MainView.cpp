#include "app/Main.h"

#include "app/BitmapImage.h"
#include "app/ConvertCommand.h"
#include "app/DotSizeDialog.h"
#include "app/ErrorHandler.h"
#include "app/PictureView.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace mottel {

// The commands added since the design: zoom, the source in place of the result, the dot size,
// transparency and the command line.

namespace {

// A wheel notch is 120 eighths of a degree.
constexpr int WheelNotch = 120;

// The name mottel-convert's output gets beside its input: the base name with "-mottel.png".
QString outputBeside(const QString& input)
{
    const QFileInfo file(input);
    const QString name = file.completeBaseName() + QStringLiteral("-mottel.png");
    return input.contains(QLatin1Char('/')) ? file.dir().filePath(name) : name;
}

} // namespace

void TfrmMain::CreateAddedMenuItems()
{
    mnuEdit->addSeparator();
    mnuEdit->addAction(actCopyCommand);
    mnuView->addSeparator();
    mnuView->addActions({actZoomFit, actZoom100, actZoomIn, actZoomOut});
    mnuView->addSeparator();
    mnuView->addAction(actShowOriginal);
    mnuView->addSeparator();
    mnuView->addActions({actDotSize, actKeepAlpha});
}

void TfrmMain::SetZoom(TZoom zoom, std::optional<QPoint> anchor)
{
    QScrollBar* horizontal = slbMain->horizontalScrollBar();
    QScrollBar* vertical = slbMain->verticalScrollBar();
    const QPoint fixed = anchor.value_or(slbMain->viewport()->rect().center());
    const double ratio = imgRovod->devicePixelRatioF();
    // The picture point under the anchor, in picture pixels.
    const double oldScale = imgRovod->Scale();
    const QPointF point = QPointF(fixed.x() + horizontal->value(), fixed.y() + vertical->value()) * ratio / oldScale;

    Zoom = zoom;
    actZoomFit->setChecked(zoom.IsFit());
    // The scroll box's whole area, as it is with no scroll bars, in whole device pixels: rounded
    // up, a fitted picture could be a pixel too large and bring the scroll bars.
    const QSize logical = slbMain->contentsRect().size();
    const QSize area(static_cast<int>(std::floor(logical.width() * ratio + 1e-9)),
                     static_cast<int>(std::floor(logical.height() * ratio + 1e-9)));
    const double scale = zoom.IsFit() ? FitScale(imgRovod->Image().size(), area) : DeviceScale(zoom.Factor(), ratio);
    if (scale != oldScale) {
        imgRovod->SetScale(scale);
        const QPointF moved = point * imgRovod->Scale() / ratio;
        horizontal->setValue(static_cast<int>(std::lround(moved.x() - fixed.x())));
        vertical->setValue(static_cast<int>(std::lround(moved.y() - fixed.y())));
    }
    UpdateZoomLabel();
}

void TfrmMain::ZoomStep(bool in, std::optional<QPoint> anchor)
{
    const double factor = FactorOf(imgRovod->Scale(), imgRovod->devicePixelRatioF());
    SetZoom(in ? TZoom::Above(factor) : TZoom::Below(factor), anchor);
}

void TfrmMain::FormMouseWheelZoom(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    zoomWheelRest_ += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = zoomWheelRest_ / WheelNotch;
    zoomWheelRest_ -= notches * WheelNotch;
    const QPoint pointer = slbMain->viewport()->mapFromGlobal(event->globalPosition()).toPoint();
    // Wheel up (away from the user) zooms in.
    for (int i = 0; i < std::abs(notches); ++i)
        ZoomStep(notches > 0, pointer);
    event->accept();
}

void TfrmMain::actZoomFitExecute()
{
    SetZoom(TZoom::Fit());
}

void TfrmMain::actZoom100Execute()
{
    SetZoom(TZoom::Full());
}

void TfrmMain::actZoomInExecute()
{
    ZoomStep(true);
}

void TfrmMain::actZoomOutExecute()
{
    ZoomStep(false);
}

void TfrmMain::UpdateShownPicture()
{
    const bool original = actShowOriginal->isChecked() || originalKeyHeld_;
    // The source's picture for the screen is made only when it is first asked for.
    if (original && originalStale_) {
        imgRovod->SetOriginal(ImageOfPicture(SourceBitmap, SourceAlpha));
        originalStale_ = false;
    }
    imgRovod->SetShowOriginal(original);
    UpdateZoomLabel();
}

void TfrmMain::UpdateZoomLabel()
{
    if (!actCopy->isEnabled())
        return; // nothing shown yet
    const QString shown = imgRovod->ShowsOriginal() ? QStringLiteral("元の画像") : QStringLiteral("点画");
    QString text = shown + QLatin1Char(' ') + PercentText(FactorOf(imgRovod->Scale(), imgRovod->devicePixelRatioF()));
    if (Zoom.IsFit())
        text += QStringLiteral(" (ｳｨﾝﾄﾞｳに合わせる)");
    lblZoom->setText(text);
    lblZoom->show();
}

void TfrmMain::actShowOriginalExecute()
{
    UpdateShownPicture();
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && !originalKeyHeld_) {
            originalKeyHeld_ = true;
            Guarded([this] { UpdateShownPicture(); });
        }
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmMain::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat())
            Guarded([this] { ReleaseOriginalKey(); });
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void TfrmMain::ReleaseOriginalKey()
{
    if (originalKeyHeld_) {
        originalKeyHeld_ = false;
        UpdateShownPicture();
    }
}

void TfrmMain::actDotSizeExecute()
{
    TfrmDotSize frmDotSize(this);
    frmDotSize.SetDotSize(Conversion.DotSize);
    if (frmDotSize.exec() != QDialog::Accepted)
        return;
    Conversion.DotSize = frmDotSize.DotSize();
    RenderPicture(SourceBitmap);
}

void TfrmMain::actKeepAlphaExecute()
{
    ToggleSwitch(actKeepAlpha, Conversion.KeepAlpha);
}

QString TfrmMain::ConvertCommandOfShownPicture() const
{
    // A pasted picture has no file: the user saves it under the name that stands in for it.
    const QString input = SourceFileName.isEmpty() ? QStringLiteral("クリップボードの画像.png") : SourceFileName;
    return ConvertCommandLine(ShownConversion, input, outputBeside(input));
}

void TfrmMain::actCopyCommandExecute()
{
    QGuiApplication::clipboard()->setText(ConvertCommandOfShownPicture());
}

} // namespace mottel

/*
 * Builds a fixed-size dialog for choosing four dot colours and the threshold for simple two-colour
 * output. Each colour lives only in its swatch's image: FillSwatch paints the whole image and
 * SwatchColor reads pixel (0,0) back, so Colors and SetColors both go through the pictures.
 * Clicking a swatch opens the shared colour picker, and the calculate button derives the two
 * middle swatches from the outer two. OK checks a manual threshold before accepting. The first
 * dialog made registers itself in instance_ until it is destroyed.
 */
#include "settings/UColorSettings.h"

#include "about/FormFont.h"
#include "platform/ColorValue.h"
#include "platform/Exceptions.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace mottel {

namespace {

QColor toQColor(std::int32_t color)
{
    const TColorChannels c = ChannelsOf(color);
    return QColor(c.Red, c.Green, c.Blue);
}

// QRgb channels packed into a colour value; alpha is dropped.
std::int32_t toColorValue(QRgb rgb)
{
    return ColorValueOf({qRed(rgb), qGreen(rgb), qBlue(rgb)});
}

// A third of the way from black to white in each channel; negative when Black is the brighter.
TColorChannels thirdOfTheWay(std::int32_t black, std::int32_t white)
{
    const TColorChannels b = ChannelsOf(black);
    const TColorChannels w = ChannelsOf(white);
    // Integer division truncates toward zero: black 0 and white 100 in a channel give 33, while
    // black 200 and white 50 give -50.
    return {(w.Red - b.Red) / 3, (w.Green - b.Green) / 3, (w.Blue - b.Blue) / 3};
}

} // namespace

// Black plus a third of the step: from 0 to 255 in a channel this gives 85, and from 200 to 50 it
// gives 150.
std::int32_t IntermediateColorNearBlack(std::int32_t black, std::int32_t white)
{
    const TColorChannels b = ChannelsOf(black);
    const TColorChannels d = thirdOfTheWay(black, white);
    return ColorValueOf({b.Red + d.Red, b.Green + d.Green, b.Blue + d.Blue});
}

// White minus a third of the step, so the two middle colours split the range into rough thirds.
// This gives 170 for 0..255, 100 for 200 down to 50, and 67 for 0..100.
std::int32_t IntermediateColorNearWhite(std::int32_t black, std::int32_t white)
{
    const TColorChannels w = ChannelsOf(white);
    const TColorChannels d = thirdOfTheWay(black, white);
    return ColorValueOf({w.Red - d.Red, w.Green - d.Green, w.Blue - d.Blue});
}

TSwatchImage::TSwatchImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QImage& TSwatchImage::Picture()
{
    // The picture follows the widget's size lazily. On a change, the old image is drawn at the
    // top-left of a white one, which keeps pixel (0,0) and so the colour SwatchColor reads.
    if (picture_.size() != size()) {
        QImage resized(size(), QImage::Format_RGB32);
        resized.fill(Qt::white);
        QPainter painter(&resized);
        painter.drawImage(0, 0, picture_);
        painter.end();
        picture_ = std::move(resized);
    }
    return picture_;
}

void TSwatchImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Picture());
}

void TSwatchImage::mouseReleaseEvent(QMouseEvent* event)
{
    // Emits clicked only when the left button is released inside the swatch, so dragging off it
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TfrmColorSettings::TfrmColorSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmColorSettings"));
    setWindowTitle(QStringLiteral("色の設定"));
    setFixedSize(241, 254);
    QFont font(FormFontFamilies());
    font.setPixelSize(12);
    setFont(font);

    GroupBox1 = new QGroupBox(QStringLiteral("使う色"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 225, 121);
    const auto makeSwatch = [this](const char* name, int left) {
        auto* swatch = new TSwatchImage(GroupBox1);
        swatch->setObjectName(QLatin1String(name));
        swatch->setGeometry(left, 20, 49, 41);
        // Each swatch passes itself, so actSelectColorExecute knows which one to repaint.
        connect(swatch, &TSwatchImage::clicked, this, [this, swatch] { actSelectColorExecute(swatch); });
        return swatch;
    };
    imgBlack = makeSwatch("imgBlack", 16);
    imgGray1 = makeSwatch("imgGray1", 64);
    imgGray2 = makeSwatch("imgGray2", 112);
    imgWhite = makeSwatch("imgWhite", 160);

    bbnColorCalc = new QPushButton(QStringLiteral("中間色計算"), GroupBox1);
    bbnColorCalc->setObjectName(QStringLiteral("bbnColorCalc"));
    bbnColorCalc->setGeometry(48, 68, 75, 25);
    bbnColorCalc->setToolTip(QStringLiteral("間の2色を自動で設定します。"));
    connect(bbnColorCalc, &QPushButton::clicked, this, &TfrmColorSettings::bbnColorCalcClick);
    bbnInit = new QPushButton(QStringLiteral("初期化"), GroupBox1);
    bbnInit->setObjectName(QStringLiteral("bbnInit"));
    bbnInit->setGeometry(128, 68, 81, 25);
    connect(bbnInit, &QPushButton::clicked, this, &TfrmColorSettings::bbnInitClick);
    Label1 = new QLabel(QStringLiteral("2色の場合は両端の色を使います。"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 100);
    Label1->adjustSize();

    GroupBox2 = new QGroupBox(QStringLiteral("単純2色のしきい値"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 132, 225, 85);
    rdbSimple2Auto = new QRadioButton(QStringLiteral("自動設定"), GroupBox2);
    rdbSimple2Auto->setObjectName(QStringLiteral("rdbSimple2Auto"));
    rdbSimple2Auto->setGeometry(16, 16, 113, 17);
    connect(rdbSimple2Auto, &QRadioButton::clicked, this, &TfrmColorSettings::rdbSimple2AutoClick);
    rdbSimple2Manual = new QRadioButton(QStringLiteral("手動設定(0～255)"), GroupBox2);
    rdbSimple2Manual->setObjectName(QStringLiteral("rdbSimple2Manual"));
    rdbSimple2Manual->setGeometry(16, 36, 113, 17);
    connect(rdbSimple2Manual, &QRadioButton::clicked, this, &TfrmColorSettings::rdbSimple2ManualClick);
    // Wider than designed where this platform's font needs it, so that no caption is cut.
    for (QRadioButton* radio : {rdbSimple2Auto, rdbSimple2Manual})
        radio->resize(std::max(radio->width(), radio->sizeHint().width()), radio->height());
    // The edit starts at 128; FormCreate and the radio handlers never change its text, only
    // whether it is enabled.
    edtSimple2Threshold = new QLineEdit(QStringLiteral("128"), GroupBox2);
    edtSimple2Threshold->setObjectName(QStringLiteral("edtSimple2Threshold"));
    edtSimple2Threshold->setGeometry(32, 56, 33, 20);

    bbnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    bbnOK->setObjectName(QStringLiteral("bbnOK"));
    bbnOK->setGeometry(64, 220, 81, 25);
    bbnOK->setDefault(true);
    connect(bbnOK, &QPushButton::clicked, this, &TfrmColorSettings::bbnOKClick);
    bbnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("キャンセル"), this);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    bbnCancel->setGeometry(152, 220, 83, 25);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Tab order runs from the two buttons through the threshold controls to OK and Cancel; the
    // swatches take no focus and are not in it.
    setTabOrder(bbnColorCalc, bbnInit);
    setTabOrder(bbnInit, rdbSimple2Auto);
    setTabOrder(rdbSimple2Auto, rdbSimple2Manual);
    setTabOrder(rdbSimple2Manual, edtSimple2Threshold);
    setTabOrder(edtSimple2Threshold, bbnOK);
    setTabOrder(bbnOK, bbnCancel);

    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
    actSelectColor = new QAction(QStringLiteral("色の選択"), this);
    actSelectColor->setObjectName(QStringLiteral("actSelectColor"));
    connect(actSelectColor, &QAction::triggered, this, [this] { actSelectColorExecute(sender()); });

    // FormCreate runs last, once every control it touches exists.
    FormCreate();
    // Only the first dialog registers; later ones leave instance_ pointing at it, and the
    // destructor clears it only for its own registration.
    if (instance_ == nullptr)
        instance_ = this;
}

TfrmColorSettings::~TfrmColorSettings()
{
    if (instance_ == this)
        instance_ = nullptr;
}

void TfrmColorSettings::FormCreate()
{
    bbnInitClick();
    // setChecked does not emit clicked, so the handler is called directly to disable the edit;
    // SetIsAutoThreshold does the same for both modes.
    rdbSimple2Auto->setChecked(true);
    rdbSimple2AutoClick();
}

void TfrmColorSettings::FillSwatch(TSwatchImage* swatch, std::int32_t color)
{
    swatch->Picture().fill(toQColor(color));
    swatch->update();
}

std::int32_t TfrmColorSettings::SwatchColor(TSwatchImage* swatch)
{
    // Reads the colour back from the picture, the only place it is kept.
    return toColorValue(swatch->Picture().pixel(0, 0));
}

TDotColorValues TfrmColorSettings::Colors() const
{
    TDotColorValues colors;
    const auto swatches = Swatches();
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = SwatchColor(swatches[i]);
    return colors;
}

void TfrmColorSettings::SetColors(const TDotColorValues& colors)
{
    const auto swatches = Swatches();
    for (std::size_t i = 0; i < colors.size(); ++i)
        FillSwatch(swatches[i], colors[i]);
}

bool TfrmColorSettings::IsAutoThreshold() const
{
    return rdbSimple2Auto->isChecked();
}

void TfrmColorSettings::SetIsAutoThreshold(bool isAuto)
{
    if (isAuto) {
        rdbSimple2Auto->setChecked(true);
        rdbSimple2AutoClick();
    } else {
        rdbSimple2Manual->setChecked(true);
        rdbSimple2ManualClick();
    }
}

std::int32_t TfrmColorSettings::Threshold() const
{
    const QString text = edtSimple2Threshold->text();
    bool ok = false;
    // Base 10 only; the range 0..255 is checked by bbnOKClick, not here.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError("'" + text.toStdString() + "' は整数ではありません");
    return value;
}

void TfrmColorSettings::SetThreshold(std::int32_t threshold)
{
    edtSimple2Threshold->setText(QString::number(threshold));
}

void TfrmColorSettings::actSelectColorExecute(QObject* sender)
{
    auto* swatch = qobject_cast<TSwatchImage*>(sender);
    if (swatch == nullptr)
        return;
    // The picker opens on the colour last confirmed in it, not on the swatch's colour.
    dlgColor->setCurrentColor(lastPickedColor_);
    // A cancelled picker leaves both the swatch and the remembered colour unchanged.
    if (dlgColor->exec() != QDialog::Accepted)
        return;
    lastPickedColor_ = dlgColor->currentColor();
    // Only the red, green and blue of the choice reach the swatch.
    FillSwatch(swatch, toColorValue(lastPickedColor_.rgb()));
}

void TfrmColorSettings::bbnInitClick()
{
    SetColors(DefaultDotColors);
}

void TfrmColorSettings::bbnColorCalcClick()
{
    // Works on the colours now shown, so edits to the outer swatches are picked up; the middle two
    // are simply overwritten.
    const std::int32_t black = SwatchColor(imgBlack);
    const std::int32_t white = SwatchColor(imgWhite);
    FillSwatch(imgGray1, IntermediateColorNearBlack(black, white));
    FillSwatch(imgGray2, IntermediateColorNearWhite(black, white));
}

void TfrmColorSettings::rdbSimple2AutoClick()
{
    edtSimple2Threshold->setEnabled(false);
}

void TfrmColorSettings::rdbSimple2ManualClick()
{
    edtSimple2Threshold->setEnabled(true);
}

void TfrmColorSettings::bbnOKClick()
{
    // The threshold is checked only in manual mode; in auto mode the edit's text is never read. A
    // non-integer and a value outside 0..255 both count as invalid.
    if (rdbSimple2Manual->isChecked()) {
        bool valid = false;
        try {
            const std::int32_t threshold = Threshold();
            valid = threshold >= 0 && threshold <= 255;
        } catch (const EConvertError&) {}
        if (!valid) {
            QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                            QStringLiteral("0～255の整数を入力して下さい。"), QMessageBox::Ok, this);
            box.exec();
            return; // stays open, everything as the user left it
        }
    }
    accept();
}

void TfrmColorSettings::showEvent(QShowEvent* event)
{
    // Centred over the main window, which is not necessarily this dialog's parent.
    const QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : QApplication::activeWindow();
    if (over != nullptr && over != this) {
        // Puts the dialog's centre on the other window's centre. With no such window, or when that
        // window is this dialog, it is centred on its own screen's available area.
        move(over->geometry().center() - rect().center());
    } else if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace mottel

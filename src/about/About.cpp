/*
 * Builds the About box's form at fixed pixel positions inside a 329 x 103 dialog, in the form font
 * at 12 pixels, with the OK button accepting the dialog. The three text lines start with
 * placeholder texts, which TAboutDialog replaces before it shows the box. When shown, the box
 * centres itself on its screen's available area.
 */
#include "about/About.h"

#include "about/ApplicationIcon.h"
#include "about/FormFont.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace mottel {

namespace {

// Each centred line has the same left edge and width, 56 and 217, inside the bevel that spans
// 48..281, so only the top differs.
QLabel* centredLine(const char* name, const QString& text, int top, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(56, top, 217, 16);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setFixedSize(329, 103);
    QFont font(FormFontFamilies());
    font.setPixelSize(12);
    setFont(font);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(48, 8, 233, 57);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("Icon"));
    Icon->setGeometry(8, 16, 32, 32);

    Title = centredLine("Title", QStringLiteral("[Title]"), 16, this);
    Version = centredLine("Version", QStringLiteral("[Version]"), 32, this);
    Copyright = centredLine("Copyright", QStringLiteral("[Copyright]"), 48, this);

    // Registers this library's resources before the picture at :/about/dots32.xpm is loaded from
    // them.
    LoadAboutResources();
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(288, 16, 32, 32);
    Image1->setPixmap(QPixmap(QStringLiteral(":/about/dots32.xpm")));

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(128, 72, 73, 25);
    Button1->setDefault(true);
    // OK closes the box as accepted, which Execute reports as true.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // Moves the box so that its centre meets the centre of the available area; a box without a
    // screen keeps its place.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

} // namespace mottel

/*
 * Asks for a dot size in pixels through one spin box bounded by MinDotSize and MaxDotSize. A
 * caller seeds it with SetDotSize, shows it, and reads DotSize once it is accepted. OK and Cancel
 * map to accept and reject. The fixed size constraint keeps the dialog at its layout's preferred
 * size.
 */
#include "app/DotSizeDialog.h"

#include "engine/DotCells.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

namespace mottel {

TfrmDotSize::TfrmDotSize(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDotSize"));
    setWindowTitle(QStringLiteral("点の大きさ"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    edtDotSize = new QSpinBox(this);
    edtDotSize->setObjectName(QStringLiteral("edtDotSize"));
    edtDotSize->setRange(MinDotSize, MaxDotSize);
    edtDotSize->setSuffix(QStringLiteral(" ﾋﾟｸｾﾙ"));
    auto* label = new QLabel(QStringLiteral("点の大きさ(&N):"), this);
    // The &N mnemonic in the label moves the focus to the spin box.
    label->setBuddy(edtDotSize);
    auto* note = new QLabel(QStringLiteral("1点を N×N ﾋﾟｸｾﾙで描きます（1～64）。"), this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("bbnButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(label, edtDotSize);
    layout->addRow(note);
    layout->addRow(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TfrmDotSize::DotSize() const
{
    return edtDotSize->value();
}

void TfrmDotSize::SetDotSize(int size)
{
    // QSpinBox clamps an out-of-range size to the nearest bound. Selecting the text afterwards
    // lets the first keystroke replace the whole value.
    edtDotSize->setValue(size);
    edtDotSize->selectAll();
}

} // namespace mottel

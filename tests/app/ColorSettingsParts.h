#pragma once

#include "DesignedPart.h"

#include "settings/UColorSettings.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace mottel {

// The colour settings dialog's controls by their design names, as a user finds them on the
// screen.
struct TColorSettingsParts {
    explicit TColorSettingsParts(const TfrmColorSettings& dialog) : Dialog(dialog) {}

    // First, for the parts below are looked up in it as they are made.
    const TfrmColorSettings& Dialog;
    TSwatchImage* imgBlack = designedPart<TSwatchImage>(Dialog, "imgBlack");
    TSwatchImage* imgGray1 = designedPart<TSwatchImage>(Dialog, "imgGray1");
    TSwatchImage* imgGray2 = designedPart<TSwatchImage>(Dialog, "imgGray2");
    TSwatchImage* imgWhite = designedPart<TSwatchImage>(Dialog, "imgWhite");
    QPushButton* bbnColorCalc = designedPart<QPushButton>(Dialog, "bbnColorCalc");
    QPushButton* bbnInit = designedPart<QPushButton>(Dialog, "bbnInit");
    QRadioButton* rdbSimple2Auto = designedPart<QRadioButton>(Dialog, "rdbSimple2Auto");
    QRadioButton* rdbSimple2Manual = designedPart<QRadioButton>(Dialog, "rdbSimple2Manual");
    QLineEdit* edtSimple2Threshold = designedPart<QLineEdit>(Dialog, "edtSimple2Threshold");
    QPushButton* bbnOK = designedPart<QPushButton>(Dialog, "bbnOK");
    QPushButton* bbnCancel = designedPart<QPushButton>(Dialog, "bbnCancel");
    QAction* actSelectColor = designedPart<QAction>(Dialog, "actSelectColor");
};

} // namespace mottel

#pragma once

#include "engine/ImageEffect.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QColorDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mottel {

// A colour swatch: a picture the size of the control that holds the colour as its pixels, and a
// click that asks for a new colour.
class TSwatchImage : public QWidget {
    Q_OBJECT
public:
    explicit TSwatchImage(QWidget* parent = nullptr);

    // The swatch's picture, made the first time it is drawn on or read.
    QImage& Picture();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};

// The colour settings dialog: the four output colours, the intermediate colours computed from
// the outer two, and the threshold choice of simple two-colour mode. It never touches the
// settings store: the main window fills it before showing it and reads it back after OK.
class TfrmColorSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmColorSettings(QWidget* parent = nullptr);
    ~TfrmColorSettings() override;

    // The program's one dialog: the first made, which the program block makes at start-up and
    // keeps until the end. Null before that.
    static TfrmColorSettings* Instance() { return instance_; }

    // The colour values of Black, Gray1, Gray2 and White, kept only as the pixels of the
    // swatches.
    TDotColorValues Colors() const;
    void SetColors(const TDotColorValues& colors);

    bool IsAutoThreshold() const;
    void SetIsAutoThreshold(bool isAuto);
    // The edit box's text as an integer; text that is not one throws EConvertError.
    std::int32_t Threshold() const;
    void SetThreshold(std::int32_t threshold);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void FormCreate();
    void actSelectColorExecute(QObject* sender);
    void bbnInitClick();
    void bbnColorCalcClick();
    void rdbSimple2AutoClick();
    void rdbSimple2ManualClick();
    void bbnOKClick();

private:
    // The controls, named as in the form's design.
    QGroupBox* GroupBox1;
    TSwatchImage* imgBlack;
    TSwatchImage* imgGray1;
    TSwatchImage* imgGray2;
    TSwatchImage* imgWhite;
    QPushButton* bbnColorCalc;
    QPushButton* bbnInit;
    QLabel* Label1;
    QGroupBox* GroupBox2;
    QRadioButton* rdbSimple2Auto;
    QRadioButton* rdbSimple2Manual;
    QLineEdit* edtSimple2Threshold;
    QPushButton* bbnOK;
    QPushButton* bbnCancel;
    QColorDialog* dlgColor;
    QAction* actSelectColor;

    // The swatches in the order of the colours: imgBlack, imgGray1, imgGray2, imgWhite.
    std::array<TSwatchImage*, 4> Swatches() const { return {imgBlack, imgGray1, imgGray2, imgWhite}; }
    static void FillSwatch(TSwatchImage* swatch, std::int32_t color);
    static std::int32_t SwatchColor(TSwatchImage* swatch);

    // The picker opens on the colour last confirmed in it, whichever swatch asked.
    QColor lastPickedColor_ = Qt::black;
    static inline TfrmColorSettings* instance_ = nullptr;
};

// The intermediate colours of two outer colours, one third of the way from each end, channel by
// channel (the division truncates toward zero, so a brighter Black works too).
std::int32_t IntermediateColorNearBlack(std::int32_t black, std::int32_t white);
std::int32_t IntermediateColorNearWhite(std::int32_t black, std::int32_t white);

} // namespace mottel

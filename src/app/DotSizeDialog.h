#pragma once

#include <QDialog>

class QSpinBox;

namespace mottel {

// Asks for the dot size: how many pixels wide and high each dot of the result is (1..64).
class TfrmDotSize : public QDialog {
    Q_OBJECT

public:
    explicit TfrmDotSize(QWidget* parent = nullptr);

    int DotSize() const;
    void SetDotSize(int size);

private:
    QSpinBox* edtDotSize = nullptr;
};

} // namespace mottel

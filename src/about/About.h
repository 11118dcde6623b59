#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace mottel {

// The About box form: the application's icon, three centred lines (title, version, copyright),
// a picture of our own and an OK button.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The component that shows the box fills its lines and its icon.
    friend class TAboutDialog;

    // The controls, named as in the form's design.
    QFrame* Bevel1;
    QLabel* Icon;
    QLabel* Title;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Image1;
    QPushButton* Button1;
};

} // namespace mottel

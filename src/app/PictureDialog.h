#pragma once

#include <QFileDialog>
#include <QStringList>

class QLabel;

namespace mottel {

// The open and save dialogs for pictures: a file dialog with a preview of the selected picture
// beside the file list. The filter is written as "description|patterns|description|patterns",
// the patterns separated by ";"; the descriptions are shown as they stand.
class TPictureDialog : public QFileDialog {
    Q_OBJECT

public:
    TPictureDialog(QWidget* parent, AcceptMode mode, const QString& filter);

    // The file name as the user gave it (made absolute). A save dialog adds the chosen filter's
    // extension to a name that has none.
    QString FileName() const;
    // The chosen filter, counted from 1.
    int FilterIndex() const;
    void SetFilterIndex(int index);

    // The patterns of the filter in use, as the file list applies them.
    QStringList ActivePatterns() const;

private:
    // Applies the chosen filter's patterns and, to a save dialog, its extension.
    void ApplyFilter();
    void UpdatePreview(const QString& fileName);

    QStringList descriptions_;
    QList<QStringList> patterns_;
    QLabel* preview_ = nullptr;
    QLabel* previewSize_ = nullptr;
};

} // namespace mottel

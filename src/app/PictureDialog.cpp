#include "app/PictureDialog.h"

#include "app/BitmapImage.h"
#include "platform/Bitmap.h"
#include "platform/PictureLoader.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mottel {

namespace {

constexpr int PreviewSide = 160;
// Pictures larger than this are not decoded just to be previewed.
constexpr qint64 MaxPreviewFileSize = 64 << 20;

} // namespace

TPictureDialog::TPictureDialog(QWidget* parent, AcceptMode mode, const QString& filter) : QFileDialog(parent)
{
    // Qt's own dialog, the same on every desktop: it has room for the preview.
    setOption(DontUseNativeDialog);
    setAcceptMode(mode);
    // The open dialog does not insist that a typed name exists (the loader then says why it
    // cannot open it); the save dialog replaces an existing file without asking.
    setFileMode(AnyFile);
    setOption(DontConfirmOverwrite);

    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        descriptions_ << parts[i];
        patterns_ << parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    setNameFilters(descriptions_);

    // Qt splits the patterns of a filter at spaces only; apply ours, split at ";", after Qt
    // has applied its own whenever the filter changes.
    if (auto* fileType = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        connect(fileType, &QComboBox::activated, this, &TPictureDialog::ApplyFilter);
    SetFilterIndex(1);

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(PreviewSide, PreviewSide);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFrameShape(QFrame::StyledPanel);
    previewSize_ = new QLabel(this);
    previewSize_->setObjectName(QStringLiteral("previewSize"));
    previewSize_->setAlignment(Qt::AlignCenter);
    auto* previewPane = new QVBoxLayout;
    previewPane->addWidget(preview_);
    previewPane->addWidget(previewSize_);
    previewPane->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addLayout(previewPane, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    connect(this, &QFileDialog::currentChanged, this, &TPictureDialog::UpdatePreview);
}

QString TPictureDialog::FileName() const
{
    return selectedFiles().value(0);
}

int TPictureDialog::FilterIndex() const
{
    return static_cast<int>(descriptions_.indexOf(selectedNameFilter())) + 1;
}

void TPictureDialog::SetFilterIndex(int index)
{
    if (index >= 1 && index <= descriptions_.size())
        selectNameFilter(descriptions_[index - 1]);
    ApplyFilter();
}

QStringList TPictureDialog::ActivePatterns() const
{
    const auto* model = findChild<QFileSystemModel*>();
    return model ? model->nameFilters() : QStringList();
}

void TPictureDialog::ApplyFilter()
{
    const int index = FilterIndex();
    if (index < 1)
        return;
    if (auto* model = findChild<QFileSystemModel*>())
        model->setNameFilters(patterns_[index - 1]);
    // A saved name typed without an extension gets the chosen type's ("*.bmp" gives "bmp"),
    // whether or not the folder's name holds dots (/home/jane.doe).
    if (acceptMode() == AcceptSave) {
        const QString pattern = patterns_[index - 1].value(0);
        const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
        setDefaultSuffix(dot >= 0 ? pattern.mid(dot + 1) : QString());
    }
}

void TPictureDialog::UpdatePreview(const QString& fileName)
{
    preview_->clear();
    previewSize_->clear();
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > MaxPreviewFileSize)
        return;
    // A file that cannot be previewed shows nothing; opening it will say why.
    try {
        TBitmap bitmap;
        TPictureLoader::Instance().LoadFromFile(QFile::encodeName(fileName).toStdString())->MoveInto(bitmap);
        QImage image = ImageOfBitmap(bitmap);
        if (image.width() > PreviewSide || image.height() > PreviewSide)
            image = image.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        preview_->setPixmap(QPixmap::fromImage(image));
        previewSize_->setText(QStringLiteral("(%1 x %2)").arg(bitmap.Width()).arg(bitmap.Height()));
    } catch (...) {}
}

} // namespace mottel

#include "about/AboutDialog.h"

#include "about/About.h"
#include "about/ApplicationIcon.h"

#include <QApplication>
#include <QLabel>

#include <memory>

namespace mottel {

TAboutDialog::TAboutDialog(QObject* parent) : QObject(parent) {}

QString TAboutDialog::CopyrightLine() const
{
    return QStringLiteral("Copyright (C) ") + year_ + QLatin1Char(' ') + copyright_;
}

bool TAboutDialog::Execute()
{
    // Owned by no window, like the application's other top-level boxes; freed on every path.
    const auto box = std::make_unique<TAboutBox>();
    if (!caption_.isEmpty())
        box->setWindowTitle(caption_);
    box->Title->setText(!title_.isEmpty() ? title_ : QGuiApplication::applicationDisplayName());
    box->Version->setText(QStringLiteral("Version ") + version_);
    box->Copyright->setText(CopyrightLine());
    // The program block gives the application its icon; a program that did not still shows ours.
    const QIcon icon = QApplication::windowIcon().isNull() ? ApplicationIcon() : QApplication::windowIcon();
    box->Icon->setPixmap(icon.pixmap(32, 32));
    return box->exec() == QDialog::Accepted;
}

} // namespace mottel

#pragma once

#include <QObject>
#include <QString>

namespace mottel {

// The About box as a component the main window keeps and sets up once: every Execute builds a
// fresh TAboutBox from these texts, shows it modally and frees it.
class TAboutDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(QString Copyright READ Copyright WRITE SetCopyright)
    Q_PROPERTY(QString Year READ Year WRITE SetYear)
public:
    explicit TAboutDialog(QObject* parent = nullptr);

    // Empty keeps the box's own caption.
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }
    // Empty means the application's title.
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    QString Version() const { return version_; }
    void SetVersion(const QString& version) { version_ = version; }
    // The copyright holder's name, and the years it covers.
    QString Copyright() const { return copyright_; }
    void SetCopyright(const QString& copyright) { copyright_ = copyright; }
    QString Year() const { return year_; }
    void SetYear(const QString& year) { year_ = year; }

    // True when the box was closed with OK.
    bool Execute();

    // The copyright line the box shows: "Copyright (C) " + Year + " " + Copyright.
    QString CopyrightLine() const;

private:
    QString caption_;
    QString title_;
    QString version_;
    QString copyright_;
    QString year_;
};

} // namespace mottel

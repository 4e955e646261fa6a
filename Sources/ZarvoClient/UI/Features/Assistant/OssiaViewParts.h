#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Pieces the assistant's screens share.
namespace zarvo::OssiaViewParts {

// A borderless button that reads as coloured text.
QPushButton* plainButton(const QString& title, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);
// Plain text wrapping onto as many lines as it needs.
QLabel* wrapped(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight = QFont::Normal);

} // namespace zarvo::OssiaViewParts

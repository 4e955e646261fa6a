// The yardstick for the client's start-up: a plain Qt Widgets program showing the enrolment form alone, in the
// client's kind of window (frameless, with an alpha channel for its rounded corners), window size, style, font
// family and text sizes, and nothing else. Whatever the client takes beyond it is the client's own start-up work.

#include "ZarvoClient/UI/Shell/FirstFrameReport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr qreal bodySize = 13;

// Roboto when installed, else the desktop's font, scaled from the desktop's size as the client scales it.
QFont clientFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    static const bool roboto = QFontDatabase::families().contains(QStringLiteral("Roboto"), Qt::CaseInsensitive);
    QFont chosen = roboto ? QFont(QStringLiteral("Roboto")) : desktop;
    const qreal points = desktop.pointSizeF() > 0 ? desktop.pointSizeF() : 10;
    chosen.setPointSizeF(std::max(points * size / bodySize, points * 0.85));
    chosen.setWeight(weight);
    return chosen;
}

QLabel* label(const QString& text, qreal size, QFont::Weight weight, QWidget* parent)
{
    auto* shown = new QLabel(text, parent);
    shown->setFont(clientFont(size, weight));
    return shown;
}

void addField(QVBoxLayout& column, const QString& caption, const QString& prompt, QWidget* parent)
{
    column.addWidget(label(caption, 10, QFont::Medium, parent));
    auto* input = new QLineEdit(parent);
    input->setPlaceholderText(prompt);
    input->setFont(clientFont(12));
    column.addWidget(input);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette colours;
    colours.setColor(QPalette::Window, QColor(9, 27, 46));
    colours.setColor(QPalette::WindowText, QColor(226, 232, 240));
    colours.setColor(QPalette::Base, QColor(15, 38, 61));
    colours.setColor(QPalette::Text, QColor(226, 232, 240));
    QApplication::setPalette(colours);
    QApplication::setFont(clientFont(bodySize));

    // A window with an alpha channel costs the X server a composite of its own. Such a window fills no
    // background itself: its content fills the window's colour, as an opaque window does.
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(500, 600);
    auto* content = new QWidget(&window);
    content->setAutoFillBackground(true);
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(label(QStringLiteral("Register this computer"), 15, QFont::DemiBold, content));
    QLabel* explanation = label(QStringLiteral("Your administrator gives you a company name and an enrollment token. "
                                               "This computer generates its own post-quantum keys — the private half "
                                               "never leaves the device."),
        bodySize, QFont::Normal, content);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    addField(*column, QStringLiteral("Work email"), QStringLiteral("jane.doe@example.com"), content);
    addField(*column, QStringLiteral("Company"), QStringLiteral("acme"), content);
    addField(*column, QStringLiteral("Enrollment token"), QStringLiteral("from your administrator"), content);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Back"), content));
    buttons->addStretch(1);
    auto* submit = new QPushButton(QStringLiteral("Register"), content);
    submit->setStyleSheet(QStringLiteral("QPushButton { background: #66e4ff; color: #020617; border-radius: 5px; "
                                         "padding: 4px 14px; } QPushButton:disabled { background: #14ffffff; }"));
    submit->setEnabled(false);
    buttons->addWidget(submit);
    column->addLayout(buttons);
    column->addStretch(1);

    zarvo::FirstFrameReport::watch(window);
    window.show();
    return QApplication::exec();
}

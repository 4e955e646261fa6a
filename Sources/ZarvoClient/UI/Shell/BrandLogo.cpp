#include "ZarvoClient/UI/Shell/BrandLogo.h"

#include "ZarvoClient/UI/Components/SVGShape.h"

#include <QStackedLayout>

namespace zarvo {

namespace {

const QSizeF viewBox(102, 21);

// A shield in two halves.
const char* const emblem = "M9.1 0.33 L0.13 3.8 V10.2 C0.13 15.2 4.0 19.1 9.1 20.8 Z "
                           "M10.2 0.33 L18.5 3.8 V10.2 C18.5 15.2 14.8 19.1 10.2 20.8 Z";

// Five letters, one closed outline each; the ring of the last one is cut open at the top.
const char* const lettering
    = "M22.1 0.01 H36.1 V3.2 L26.7 15.1 H36.1 V18.3 H22.1 V15.1 L31.5 3.2 H22.1 Z "
      "M43.75 0.01 H47.35 L52.55 18.3 H48.95 L45.55 6.2 L42.15 18.3 H38.55 Z "
      "M55.0 0.01 H63.5 C67.0 0.01 68.6 2.4 68.6 5.3 C68.6 7.8 67.2 9.6 64.8 10.2 L69.0 18.3 H65.2 L61.4 10.6 "
      "H58.3 V18.3 H55.0 Z "
      "M71.45 0.01 H75.05 L78.45 12.1 L81.85 0.01 H85.45 L80.25 18.3 H76.65 Z "
      "M94.9 0.01 C98.9 0.01 101.9 3.8 101.9 9.15 C101.9 14.5 98.9 18.3 94.9 18.3 C90.9 18.3 87.9 14.5 87.9 9.15 "
      "C87.9 3.8 90.9 0.01 94.6 0.01 V3.2 C92.7 3.2 91.2 5.7 91.2 9.15 C91.2 12.6 92.7 15.1 94.9 15.1 "
      "C97.1 15.1 98.6 12.6 98.6 9.15 C98.6 5.7 97.1 3.2 95.2 3.2 Z";

} // namespace

const QColor& BrandLogo::markColor()
{
    static const QColor colour = QColor::fromRgbF(0.345f, 0.796f, 0.91f, 1.0f);
    return colour;
}

BrandLogo::BrandLogo(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Tessarivane"));
    auto* layers = new QStackedLayout(this);
    layers->setStackingMode(QStackedLayout::StackAll);
    layers->setContentsMargins(0, 0, 0, 0);
    auto* mark = new SVGShape(QString::fromLatin1(emblem), viewBox, this);
    mark->setFill(markColor());
    auto* letters = new SVGShape(QString::fromLatin1(lettering), viewBox, this);
    letters->setFill(Qt::white);
    layers->addWidget(mark);
    layers->addWidget(letters);
}

QSize BrandLogo::sizeHint() const
{
    return { 72, 15 };
}

} // namespace zarvo
